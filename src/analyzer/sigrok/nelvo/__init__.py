'''
Decodes the link of a Nelvo target unit on a PC's printer port: each
handshake attempt (an init pulse with a handshake pattern on the data
lines), every byte from the PC (the data lines at each edge of nStrobe),
every byte from the unit (a nibble on nError, Select, PE and nAck at each
edge of Busy, the low one first), and the exchange they make: the headers,
the fields, the file count and the file records, and each data block with
its CRC-32, worded as nelvo-trace words them.

Works on a capture of a real cable by a logic analyzer, or on the Value
Change Dump that nelvo-trace --vcd writes of a register trace.
'''

from .pd import Decoder
