# Fails when the stub carries writer code. The stub links the decoders only;
# each text below belongs to an encoder, a writer-only filter or the archive
# writer (error texts, their `where` names, the type names of their classes).
# velk, which links the writer, is the control, stripped as the stub is: a
# text missing there has been renamed, or the compiler builds it in code
# rather than storing it, and the check would look for nothing.
#
#   cmake -DSTUB=<velk-sfx> -DCONTROL=<velk> -DSTRIP=<strip> -DWORK=<dir>
#         -P stub_has_no_writer_code.cmake
set(writer_texts
  "no random source for the salt"
  "algorithm::crypto::random_bytes"
  "N9algorithm6crypto17encrypting_outputE"
  "algorithm::kolvane::compressor"
  "N9algorithm7kolvane10compressorE"
  "cannot write after the end of the compressed stream"
  "algorithm::pelamir::compressor"
  "N9algorithm7pelamir10compressorE"
  "compressed stream is already finished"
  "N9algorithm16converter_outputE"
  "N9algorithm13digest_outputE"
  "N9algorithm18byte_filter_outputE"
  "format::velk::writer"
  "an element's data is still open"
  "the file changed while it was archived"
  "format::velk::chunk_output"
  "chunk size must be at least 1"
  "N6format4velk12chunk_outputE")

foreach(v STUB CONTROL STRIP)
  if(NOT EXISTS "${${v}}")
    message(FATAL_ERROR "no such file: ${v}=${${v}}")
  endif()
endforeach()

# Texts that only the symbol table holds do not count.
set(stripped "${WORK}/stub_has_no_writer_code.control")
execute_process(COMMAND "${STRIP}" -o "${stripped}" "${CONTROL}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${STRIP} cannot strip ${CONTROL}")
endif()

# The printable runs of each file, as `strings` shows them.
file(STRINGS "${STUB}" stub LENGTH_MINIMUM 6)
file(STRINGS "${stripped}" control LENGTH_MINIMUM 6)
file(REMOVE "${stripped}")

set(found "")
foreach(text IN LISTS writer_texts)
  string(FIND "${control}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "\"${text}\" is not in the stripped control ${CONTROL}: update this list")
  endif()
  string(FIND "${stub}" "${text}" at)
  if(NOT at EQUAL -1)
    list(APPEND found "${text}")
  endif()
endforeach()

if(found)
  list(JOIN found "\n  " lines)
  message(FATAL_ERROR "the stub ${STUB} carries writer code:\n  ${lines}")
endif()
