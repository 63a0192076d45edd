'''The Nelvo printer-port link: handshakes, bytes both ways, the exchange.'''

import zlib

import sigrokdecode as srd

# Channels, in this order.
NSTROBE, D0 = 0, 1
# The lines the decoder reads, then the two it may go without (the old
# mode's answer and handshake lines), which a 16-channel analyzer may
# leave out.
NINIT, NACK, BUSY, PE, SELECT, NERROR, NAUTOFD, NSELECTIN = range(9, 17)

UPLOAD_HEADER = b'KX7R'
DOWNLOAD_HEADER = b'KX7W'
PATTERNS = {'old': (0xAA, 0x55), 'new': (0xA5, 0x5A)}
FIRST_PATTERNS = {0xAA: 'old', 0xA5: 'new'}
# The unit's handshake line and answer line in each mode. The handshake
# line is high at rest and low as the unit's answer to a pulse; the answer
# line comes to the strobe line's level once the unit has taken a byte.
HANDSHAKE_LINE = {'old': NSELECTIN, 'new': NERROR}
ANSWER_LINE = {'old': NAUTOFD, 'new': SELECT}
LINE_NAMES = {NSELECTIN: 'nSelectIn', NERROR: 'nError'}
DATA_TAKEN, DATA_READY = 0x00, 0x80  # the PC's data in check_sync and in receiving
BLOCK = 32768  # the PC's unit of work: a data block


class Ann:
    HANDSHAKE, PC_BYTE, NIBBLE, UNIT_BYTE, EVENT = range(5)


def name_part(field):
    return ''.join(shown(b) for b in field if b not in (0x20, 0))


def shown(b):
    # A byte of a name as it may reach a terminal: control bytes and bytes
    # above 0x7E as \xHH, as nelvo and nelvo-trace show them.
    return chr(b) if 0x20 <= b <= 0x7E else '\\x%02X' % b


def name_of(field):
    name, ext = name_part(field[:8]), name_part(field[8:11])
    text = name + '.' + ext if ext else name
    return text if text else '(all spaces)'


def le32(b):
    n = b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24
    return n - (1 << 32) if n & 0x80000000 else n


def wait_words(step, mode):
    # What the PC waits for in the wait under way (1 to 4) of an attempt.
    pattern = '0x%02x' % PATTERNS[mode][(step - 1) // 2]
    return ('the answer to ' if step % 2 else 'at rest after ') + pattern


class Exchange:
    '''What the bytes of one exchange belong to, from its first byte on.'''

    def __init__(self, put):
        self.put = put  # put(text): an event of the exchange
        self.state = 'header'
        self.field = b''
        self.length = 0
        self.files_left = 0
        self.left = 0
        self.after = 'done'
        self.block = self.block_want = self.block_have = 0
        self.crc = 0

    def expecting(self):
        return self.state not in ('done', 'stray')

    def receiving(self):
        return self.state in ('count', 'record', 'download_data')

    def last_byte(self):
        # The PC's next byte ends the exchange: the sender awaits no answer
        # to it.
        if self.state == 'name':
            return len(self.field) == 10 and self.length <= 0
        return self.state == 'upload_data' and self.left == 1

    def turns(self):
        # The PC's next byte is the request's last: check_sync follows it.
        return self.state == 'request' and len(self.field) == 10

    def next_byte(self):
        # The byte due, as nelvo-trace names it: counted from 0 in its part.
        if self.state == 'count':
            return 'the file count'
        if not self.expecting():
            return 'a byte after the end of the exchange'
        parts = {'header': 'the header', 'length': 'the length field', 'name': 'the name field',
                 'request': 'the name field of the request', 'record': 'the file record'}
        if self.state == 'upload_mark':
            return 'byte 4 of the upload header'
        if self.state in parts:
            return 'byte %d of %s' % (len(self.field), parts[self.state])
        return 'byte %d of data block %d' % (self.block_have, self.block)

    def collect(self, byte, size):
        self.field += bytes([byte])
        if len(self.field) < size:
            return None
        field, self.field = self.field, b''
        return field

    def start_data(self, data, after):
        self.after = after
        self.block = 0
        self.left = max(self.length, 0)
        self.state = data if self.left else after
        self.next_block()

    def next_block(self):
        self.block_want = min(self.left, BLOCK)
        self.block_have = 0
        self.crc = 0

    def data_byte(self, byte):
        self.crc = zlib.crc32(bytes([byte]), self.crc)
        self.block_have += 1
        self.left -= 1
        if self.block_have < self.block_want:
            return
        self.put('data block %d: %d bytes, crc32 %08x' % (self.block, self.block_have, self.crc))
        self.block += 1
        self.next_block()
        if self.left == 0:
            self.state = self.after

    def sent(self, byte):
        s = self.state
        if s == 'header':
            f = self.collect(byte, 4)
            if f is None:
                return
            if f == UPLOAD_HEADER:
                self.state = 'upload_mark'
            elif f == DOWNLOAD_HEADER:
                self.put('download header: KX7W')
                self.state = 'request'
            else:
                self.put('unknown header: ' + ' '.join('%02X' % b for b in f))
                self.state = 'stray'
        elif s == 'upload_mark':
            self.put('upload header: KX7R %02X' % byte)
            self.state = 'length'
        elif s == 'length':
            f = self.collect(byte, 4)
            if f is not None:
                self.length = le32(f)
                self.put('length field: %d' % self.length)
                self.state = 'name'
        elif s == 'name':
            f = self.collect(byte, 11)
            if f is not None:
                self.put('name field: ' + name_of(f))
                self.start_data('upload_data', 'done')
        elif s == 'upload_data':
            self.data_byte(byte)
        elif s == 'request':
            f = self.collect(byte, 11)
            if f is not None:
                self.put('name field: %s (the request)' % name_of(f))
                self.state = 'count'
        else:
            self.put('stray byte from the PC: %02X' % byte)
            self.state = 'stray'

    def received(self, byte):
        s = self.state
        if s == 'count':
            self.files_left = byte
            self.put('file count: %d' % byte)
            self.state = 'record' if byte else 'done'
        elif s == 'record':
            f = self.collect(byte, 15)
            if f is not None:
                self.length = le32(f)
                self.put('file record: %s, %d bytes' % (name_of(f[4:]), self.length))
                self.files_left -= 1
                self.start_data('download_data', 'record' if self.files_left else 'done')
        elif s == 'download_data':
            self.data_byte(byte)
        else:
            self.put('stray byte from the unit: %02X' % byte)
            self.state = 'stray'

    def end(self):
        if self.block_have:
            self.put('data block %d: %d of %d bytes arrived, crc32 %08x' %
                     (self.block, self.block_have, self.block_want, self.crc))
            self.block_have = 0


class Decoder(srd.Decoder):
    api_version = 3
    id = 'nelvo'
    name = 'Nelvo'
    longname = 'Nelvo printer-port link'
    desc = 'Handshakes, bytes and the exchange of a Nelvo target unit.'
    license = 'all-rights-reserved'  # as doc/copyright: no licence published yet
    inputs = ['logic']
    outputs = []
    tags = ['PC']
    channels = (
        {'id': 'nstrobe', 'name': 'nStrobe', 'desc': 'Strobe (pin 1): each edge, a byte from the PC'},
    ) + tuple({'id': 'd%d' % i, 'name': 'D%d' % i, 'desc': 'Data line %d (pin %d)' % (i, i + 2)}
              for i in range(8)) + (
        {'id': 'ninit', 'name': 'nInit', 'desc': 'Init (pin 16): low, the handshake pulse'},
        {'id': 'nack', 'name': 'nAck', 'desc': 'Acknowledge (pin 10): nibble bit 3'},
        {'id': 'busy', 'name': 'Busy', 'desc': "Busy (pin 11): the unit's strobe"},
        {'id': 'pe', 'name': 'PE', 'desc': 'Paper-out (pin 12): nibble bit 2'},
        {'id': 'select', 'name': 'Select', 'desc': 'Select (pin 13): new-mode answer, nibble bit 1'},
        {'id': 'nerror', 'name': 'nError', 'desc': 'Error (pin 15): new-mode handshake, nibble bit 0'},
    )
    optional_channels = (
        {'id': 'nautofd', 'name': 'nAutoFd', 'desc': 'Auto-feed (pin 14): old-mode answer'},
        {'id': 'nselectin', 'name': 'nSelectIn', 'desc': 'Select-in (pin 17): old-mode handshake'},
    )
    annotations = (
        ('handshake', 'Handshake attempt'),
        ('pc-byte', 'Byte from the PC'),
        ('nibble', 'Nibble from the unit'),
        ('unit-byte', 'Byte from the unit'),
        ('event', 'Exchange'),
    )
    annotation_rows = (
        ('handshakes', 'Handshakes', (Ann.HANDSHAKE,)),
        ('pc', 'From the PC', (Ann.PC_BYTE,)),
        ('unit', 'From the unit', (Ann.NIBBLE, Ann.UNIT_BYTE)),
        ('exchange', 'Exchange', (Ann.EVENT,)),
    )

    def __init__(self):
        self.reset()

    def reset(self):
        self.pins = None
        self.present = set()    # the answer and handshake lines captured
        self.attempts = 0
        self.mode = 'old'
        self.attempt = None     # [start sample, the wait under way: 1 to 4]
        self.exchange = None
        self.phase = 'idle'     # attempt, sending, switching, receiving
        self.pending = None     # a byte shown, its answer not yet seen
        self.held = None        # a strobe change that may be no byte
        self.wrote = False      # check_sync: the PC's data 0x00 came
        self.step = 0           # receiving: 0 low shown due, 1 taken due, 2 high due, 3 taken due
        self.low = None         # the low nibble and where it showed
        self.high = 0           # the high nibble
        self.event_start = 0

    def start(self):
        self.out_ann = self.register(srd.OUTPUT_ANN)

    def ann(self, ss, cls, text):
        self.put(ss, max(self.samplenum, ss), self.out_ann, [cls, [text]])

    def event(self, text):
        self.ann(self.event_start, Ann.EVENT, text)
        self.event_start = self.samplenum

    @staticmethod
    def data(pins):
        return sum(pins[D0 + i] << i for i in range(8))

    @staticmethod
    def nibble(pins):
        return pins[NERROR] | pins[SELECT] << 1 | pins[PE] << 2 | pins[NACK] << 3

    # --- Handshake attempts ---------------------------------------------

    def sees(self, line):
        return line in self.present

    def begin_attempt(self, mode):
        if self.attempt and self.attempt[1] == 4 and not self.sees(HANDSHAKE_LINE[self.mode]):
            self.found()  # no failure's writes came: the last wait was answered
        if self.attempt:
            self.failed()
        self.end_exchange()
        self.mode = mode
        self.attempt = [self.samplenum, 1]
        self.phase = 'attempt'

    def end_attempt(self, outcome):
        self.attempts += 1
        self.ann(self.attempt[0], Ann.HANDSHAKE,
                 'handshake %d, %s mode: %s' % (self.attempts, self.mode, outcome))
        self.attempt = None
        self.phase = 'idle'

    def failed(self):
        line = HANDSHAKE_LINE[self.mode]
        if not self.sees(line):
            return self.end_attempt('failed')
        step = self.attempt[1]
        self.end_attempt('failed, waiting for %s %s, %s' %
                         (LINE_NAMES[line], 'low' if step % 2 else 'high', wait_words(step, self.mode)))

    def found(self):
        self.end_attempt('found')
        self.exchange = Exchange(self.event)
        self.event_start = self.samplenum
        self.phase = 'sending'
        self.pending = None

    def handshake_line(self, pins):
        # Low answers a pulse (waits 1 and 3), high is the rest after it
        # (waits 2 and 4); the rest after the second answer finds the unit.
        step = self.attempt[1]
        if pins[HANDSHAKE_LINE[self.mode]] != 1 - step % 2:
            return
        if step == 4:
            return self.found()
        self.attempt[1] += 1

    def pulse(self, pins):
        pattern = self.data(pins)
        if pattern in FIRST_PATTERNS:
            return self.begin_attempt(FIRST_PATTERNS[pattern])
        if self.attempt and pattern == PATTERNS[self.mode][1]:
            self.attempt[1] = max(self.attempt[1], 3)  # the PC saw the rest after the first

    def release(self):
        # Without the handshake line, the PC's writes tell the waits.
        if self.attempt and not self.sees(HANDSHAKE_LINE[self.mode]) and self.attempt[1] in (1, 3):
            self.attempt[1] += 1

    # --- The exchange -----------------------------------------------------

    def take(self):
        # The byte shown last is taken: the unit answered, or the PC went on.
        byte, self.pending = self.pending[0], None
        self.exchange.sent(byte)
        if self.exchange.state == 'done':
            self.phase = 'idle'

    def strobe_edge(self, was, pins):
        if self.phase == 'attempt' and self.attempt[1] == 4 and not self.sees(HANDSHAKE_LINE[self.mode]):
            self.found()
        if self.phase != 'sending':
            return
        byte = self.data(pins)
        line = ANSWER_LINE[self.mode]
        if self.sees(line):
            # The PC shows a byte only once the unit has answered the last
            # strobe change: any other change is no byte (the next attempt's
            # idle write after a wait that ran out).
            if was[line] == was[NSTROBE]:
                self.shown(byte, self.samplenum, awaits_answer=True)
            return
        # Without the answer line a byte is taken as the PC goes on. The
        # strobe line going high with the data as they were may be the
        # next attempt's idle write instead: held until the PC's next move.
        if self.held:
            self.shown(*self.held)
            self.held = None
        x = self.exchange
        if pins[NSTROBE] and self.pending and byte == self.pending[0] and not (x.last_byte() or x.turns()):
            self.held = (byte, self.samplenum)
        else:
            self.shown(byte, self.samplenum)

    def shown(self, byte, ss, awaits_answer=False):
        # awaits_answer: the answer line is captured, and takes each byte,
        # the exchange's last too; without it the last counts as shown, as
        # the sender need not await its answer.
        if self.pending:
            self.take()  # the PC saw its answer before it showed the next
        if self.phase != 'sending':
            return
        self.ann(ss, Ann.PC_BYTE, '%02X' % byte)
        last, turns = self.exchange.last_byte(), self.exchange.turns()
        self.pending = (byte, ss)
        if last and not awaits_answer:
            self.take()
        elif turns:
            self.phase, self.wrote = 'switching', False

    def answer_line(self, pins):
        if self.pending and pins[ANSWER_LINE[self.mode]] == pins[NSTROBE]:
            self.take()

    def answer_awaited(self):
        # Sending, the PC waits for the answer to the last strobe change:
        # to the byte shown, or (at the start of a send call) to the one
        # before.
        if self.pending:
            return True
        line = ANSWER_LINE[self.mode]
        return self.sees(line) and self.pins[line] != self.pins[NSTROBE]

    def switching_data(self, value):
        if value == DATA_TAKEN and not self.wrote:
            if self.pending:
                self.take()  # check_sync's outer wait saw it taken
            self.wrote = True
        elif value == DATA_READY and self.wrote:
            self.event('check_sync: the unit took the last byte and rests')
            self.phase, self.step = 'receiving', 0

    def busy_edge(self, pins):
        if self.phase != 'receiving' or self.step not in (0, 2):
            return
        busy_low = not pins[BUSY]
        if busy_low != (self.step == 0):
            return
        nibble = self.nibble(pins)
        self.ann(self.samplenum, Ann.NIBBLE, '%X' % nibble)
        if self.step == 0:
            self.low = (nibble, self.samplenum)
        else:
            self.high = nibble
        self.step += 1

    def receiving_data(self, value):
        # 0x00: the low nibble taken; 0x80: the high one, the byte whole.
        if value == DATA_TAKEN and self.step == 1:
            self.step = 2
        elif value == DATA_READY and self.step == 3:
            byte = self.low[0] | self.high << 4
            self.ann(self.low[1], Ann.UNIT_BYTE, '%02X' % byte)
            self.step = 0
            self.exchange.received(byte)
            if not self.exchange.receiving():
                self.phase = 'idle'

    def end_exchange(self):
        # A new attempt begins: how the exchange under way ended, as far as
        # the lines tell. A PC following the link leaves a wait only when
        # its budget has run out.
        x = self.exchange
        if not x:
            return
        self.held = None  # it was the idle write
        if self.phase == 'sending' and x.expecting():
            self.event(('timeout: sending %s, byte answered not seen' if self.answer_awaited()
                        else 'the PC left off before %s') % x.next_byte())
        elif self.phase == 'switching':
            self.event('check_sync: failed, ' + ('busy did not rest' if self.wrote else 'the last byte was not taken'))
        elif self.phase == 'receiving' and x.expecting():
            if self.step in (0, 2):
                self.event('timeout: receiving %s, %s nibble shown not seen' %
                           (x.next_byte(), 'low' if self.step == 0 else 'high'))
            else:
                self.event('the PC left off before %s' % x.next_byte())
        x.end()
        self.exchange, self.pending, self.held = None, None, None
        self.phase = 'idle'

    # --- The lines ----------------------------------------------------------

    def changed(self, was, now):
        # The data lines first: the PC writes them before the control lines.
        value = self.data(now)
        if value != self.data(was):
            if self.phase == 'attempt' and value == 0 and now[NINIT] and self.attempt:
                self.failed()  # the failure's writes: idle control, then data 0x00
            elif self.phase == 'switching':
                self.switching_data(value)
            elif self.phase == 'receiving':
                self.receiving_data(value)
        if now[NINIT] != was[NINIT]:
            if now[NINIT]:
                self.release()
            else:
                self.pulse(now)
        if now[NSTROBE] != was[NSTROBE]:
            self.strobe_edge(was, now)
        self.pins = now
        if self.phase == 'attempt':
            line = HANDSHAKE_LINE[self.mode]
            if self.sees(line) and now[line] != was[line]:
                self.handshake_line(now)
        elif self.phase in ('sending', 'switching'):
            line = ANSWER_LINE[self.mode]
            if self.sees(line) and now[line] != was[line]:
                self.answer_line(now)
        if now[BUSY] != was[BUSY]:
            self.busy_edge(now)

    def decode(self):
        # Asked once: libsigrokdecode 0.5.3's has_channel() hands Python
        # True or False without a reference of its own, so each call loses
        # one, and asking at every edge ends a long run with "bool_dealloc".
        optional = {c for c in (NAUTOFD, NSELECTIN) if self.has_channel(c)}
        self.present = {NERROR, SELECT} | optional
        watched = [NSTROBE, NINIT, BUSY, SELECT, NERROR] + [D0 + i for i in range(8)]
        watched += sorted(optional)
        conditions = [{c: 'e'} for c in watched]
        try:
            self.pins = self.wait()  # the levels at the start
            while True:
                was = self.pins
                self.changed(was, self.wait(conditions))
        except EOFError:
            # The end of the capture, where the library tells it: an
            # attempt or an exchange under way is cut off.
            if self.attempt:
                self.end_attempt('cut off by the end of the capture')
            if self.exchange:
                self.exchange.end()
