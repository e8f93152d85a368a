// GB2312 in its EUC-CN byte form: 0x00-0x7F as single bytes, every other character as a lead byte
// 0xA1-0xF7 and a trail byte 0xA1-0xFE. The inc of a character is its bytes packed big-endian.
#pragma once

#include "encoding_common.h"

extern "C" {
ICV_EXPORT extern const encoding_desc gb2312_desc;
}
