# Fails when the stub grows over its budget (every self-extractor carries
# it), and, for a Windows stub, when its header carries a link time (the
# same sources must give the same bytes).
#
#   cmake -DSTUB=<velk-sfx> -DBUDGET=<bytes> -P stub_size_budget.cmake
file(SIZE "${STUB}" size)
math(EXPR kib "${size} / 1024")
math(EXPR budget_kib "${BUDGET} / 1024")
message(STATUS "${STUB}: ${size} bytes (${kib} KiB), budget ${BUDGET} bytes (${budget_kib} KiB)")
if(size GREATER BUDGET)
  message(FATAL_ERROR "the stub is ${size} bytes, over its budget of ${BUDGET}: see the linker map "
                      "velk-sfx.map beside it for what it pulls in")
endif()

file(READ "${STUB}" head LIMIT 1024 HEX)
if(head MATCHES "^4d5a")
  # e_lfanew at 0x3c, little-endian; the COFF header's TimeDateStamp is 8
  # bytes after the "PE\0\0" signature.
  string(SUBSTRING "${head}" 120 8 lfanew)
  string(REGEX REPLACE "^(..)(..)(..)(..)$" "\\4\\3\\2\\1" lfanew "${lfanew}")
  math(EXPR at "(0x${lfanew} + 8) * 2")
  string(SUBSTRING "${head}" ${at} 8 stamp)
  if(NOT stamp STREQUAL "00000000")
    message(FATAL_ERROR "the stub's header carries a link time (${stamp}): builds are not reproducible")
  endif()
endif()
