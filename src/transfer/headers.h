// The headers and fields the PC sends, and the file record the unit sends.
#pragma once
#include <cstdint>

namespace nelvo {

int send_write_header();  // "KX7R" and 0x00
int send_read_header();   // "KX7W"
int out_file_len();       // file_len, low byte first
int out_file_name();      // file and ext, 8 + 3 bytes filled with spaces

// The bytes of the last length or name field that went out.
extern int field_bytes_moved;

// Takes a 15-byte file record apart into file_len, file and ext.
void take_file_record(const uint8_t* record);

}  // namespace nelvo
