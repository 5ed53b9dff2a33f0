// What the tool needs of the operating system beyond files (which go
// through src/io): the terminal, interruption and passphrases from
// descriptors. console_posix.cpp and console_win32.cpp implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace velk {

// Whether the descriptor (0, 1, 2) is a terminal.
bool is_terminal(int descriptor);
// Columns of the terminal on standard error; 80 when unknown.
int terminal_width();

// Reads one line from the terminal with echo off, the prompt on standard
// error; nullopt when there is no terminal or the input ended.
std::optional<std::string> read_secret(const std::string& prompt);
// Reads one line from the terminal with echo on; nullopt as above.
std::optional<std::string> read_answer(const std::string& prompt);
// One read from a descriptor: bytes read, 0 at its end, -1 (errno set) on
// failure.
long read_some(int descriptor, char* buffer, unsigned count);
// Writes all `count` bytes to a descriptor, as they are (no line ends
// changed). `code` is the system's error number of a failure.
enum class write_outcome { written, reader_gone, failed };
write_outcome write_all(int descriptor, const char* buffer, std::size_t count, std::uint32_t& code);

// Ctrl-C and termination requests set a flag instead of ending the process,
// so that the tool can remove what it was writing.
void catch_interruptions();
bool interrupted();

}  // namespace velk
