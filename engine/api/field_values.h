// Values into and out of the selected area's fields that the native record
// alone cannot carry safely: numbers checked against the field's width, and
// memos, whose text lives in the memo file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

// A number into native field n as STR writes it for the field, rounded;
// one too wide for the field is refused (error 220 naming `given`), where
// the engine would store asterisks.
bool StoreNativeNumber(int n, double number, const std::string& given);
// Bytes, as the memo file holds them, as a new memo whose block goes into
// the native memo field at `at`; empty bytes leave no memo.
bool StoreNativeMemo(uint8_t* at, const std::string& bytes);
// The bytes of the memo a stored memo field refers to; empty for none. A
// memo that cannot be read leaves DBFError set.
std::string ReadMemoBytes(std::string_view reference);

}  // namespace kx
