# Fails when the program links the C++ runtime's exception support after all: a library
# call that can throw, or a function-local static with a run-time initialiser (its guard
# can throw), pulls the unwinder and the demangler back in, unnoticed, and every job maps
# them. Run as: cmake -DNM=<nm> -DPROGRAM=<labelfilter> -P no_exception_runtime.cmake
execute_process(COMMAND "${NM}" "${PROGRAM}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${PROGRAM}")
endif()
foreach(symbol __cxa_throw __cxa_guard_acquire _Unwind_RaiseException __cxa_demangle)
  if(symbols MATCHES "[ \t]${symbol}\n")
    message(FATAL_ERROR "${PROGRAM} contains ${symbol}: find the new reference with "
                        "-Wl,--trace-symbol=${symbol} and remove it (see labelfilter/runtime.cpp)")
  endif()
endforeach()
