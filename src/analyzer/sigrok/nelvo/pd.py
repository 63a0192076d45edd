'''The Nelvo printer-port link: handshakes, bytes both ways, the exchange.'''

import zlib

import sigrokdecode as srd

# Channels, in this order.
NSTROBE, D0 = 0, 1
# The lines the decoder reads, then the two it does not (the old mode's
# answer and handshake lines), which a 16-channel analyzer may leave out.
NINIT, NACK, BUSY, PE, SELECT, NERROR, NAUTOFD, NSELECTIN = range(9, 17)

UPLOAD_HEADER = b'KX7R'
DOWNLOAD_HEADER = b'KX7W'
FIRST_PATTERNS = {0xAA: 'old', 0xA5: 'new'}
SECOND_PATTERNS = {0x55: 'old', 0x5A: 'new'}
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

    def expecting_from_pc(self):
        return self.state in ('header', 'upload_mark', 'length', 'name', 'upload_data', 'request')

    def receiving(self):
        return self.state in ('count', 'record', 'download_data')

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
        self.attempt = None     # [mode, start sample, pulses, releases]
        self.exchange = None
        self.event_start = 0
        self.low = None         # the low nibble and where it showed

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

    def end_attempt(self, found):
        mode, ss = self.attempt[0], self.attempt[1]
        self.ann(ss, Ann.HANDSHAKE, 'handshake, %s mode: %s' % (mode, 'found' if found else 'failed'))
        self.attempt = None

    def end_exchange(self):
        if self.exchange:
            self.exchange.end()
        self.exchange = None

    def init_edge(self, pins):
        if pins[NINIT]:  # the PC lets init go high again
            if self.attempt:
                self.attempt[3] += 1
            return
        pattern = self.data(pins)
        if pattern in FIRST_PATTERNS:
            if self.attempt:
                self.end_attempt(False)
            self.end_exchange()
            self.attempt = [FIRST_PATTERNS[pattern], self.samplenum, 1, 0]
        elif pattern in SECOND_PATTERNS and self.attempt and self.attempt[2] == 1:
            self.attempt[2] = 2

    def strobe_edge(self, pins):
        if self.attempt and self.attempt[2] == 2 and self.attempt[3] == 2:
            self.end_attempt(True)
            self.exchange = Exchange(self.event)
            self.event_start = self.samplenum
        if not self.exchange or not self.exchange.expecting_from_pc():
            return
        byte = self.data(pins)
        self.ann(self.samplenum, Ann.PC_BYTE, '%02X' % byte)
        self.exchange.sent(byte)

    def busy_edge(self, pins):
        if not self.exchange or not self.exchange.receiving():
            return
        nibble = self.nibble(pins)
        self.ann(self.samplenum, Ann.NIBBLE, '%X' % nibble)
        if not pins[BUSY]:  # busy low: the low nibble
            self.low = (nibble, self.samplenum)
            return
        if self.low is None:
            return
        byte = self.low[0] | nibble << 4
        self.ann(self.low[1], Ann.UNIT_BYTE, '%02X' % byte)
        self.low = None
        self.exchange.received(byte)

    def decode(self):
        try:
            while True:
                pins = self.wait([{NSTROBE: 'e'}, {NINIT: 'e'}, {BUSY: 'e'}])
                if self.matched[1]:
                    self.init_edge(pins)
                if self.matched[0]:
                    self.strobe_edge(pins)
                if self.matched[2]:
                    self.busy_edge(pins)
        except EOFError:
            if self.attempt and self.attempt[2]:
                self.end_attempt(False)
            self.end_exchange()
