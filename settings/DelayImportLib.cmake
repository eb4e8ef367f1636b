cmake_minimum_required(VERSION 3.16)
# Makes the delay-loading import library of a system DLL from its ordinary
# import library: every function it names (ordinal-only entries left out)
# loaded at the first call, and the library's own data objects (GUIDs, data
# formats) copied over unchanged.
#   cmake -DNM= -DAR= -DDLLTOOL= -DLIB=<import library> -DDLL=<name.dll> -DOUT=<library> -P DelayImportLib.cmake
execute_process(COMMAND ${NM} ${LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${LIB}")
endif()
string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
set(text "LIBRARY ${DLL}\nEXPORTS\n")
set(seen)
foreach(entry IN LISTS imports)
  string(REPLACE " I __imp_" "" name "${entry}")
  if(name MATCHES "^ord_[0-9]+$")
    continue()
  endif()
  if(name IN_LIST seen)
    continue()
  endif()
  list(APPEND seen ${name})
  string(APPEND text "${name}\n")
endforeach()
get_filename_component(dir ${OUT} DIRECTORY)
get_filename_component(stem ${OUT} NAME_WE)
file(WRITE ${dir}/${stem}.def "${text}")
file(REMOVE ${OUT})
execute_process(COMMAND ${DLLTOOL} --input-def ${dir}/${stem}.def --dllname ${DLL} --output-delaylib ${OUT}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} could not write ${OUT}")
endif()

# dlltool's x64 delay thunk keeps only rcx, rdx, r8 and r9 across the loader
# call, so the first call of a function with float arguments (d3dx9's matrix
# builders) would get clobbered XMM0-3. Its thunk is made local and one that
# keeps XMM0-3 as well takes its name.
execute_process(COMMAND ${NM} ${OUT} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
string(REGEX MATCH "T (__tailMerge_[A-Za-z0-9_]+)" found "${symbols}")
set(merge ${CMAKE_MATCH_1})
execute_process(COMMAND ${AR} t ${OUT} OUTPUT_VARIABLE members RESULT_VARIABLE result)
string(REGEX MATCH "[^\n]*_h\\.o" head "${members}")
if(NOT merge OR NOT head)
  message(FATAL_ERROR "no delay thunk found in ${OUT}")
endif()
string(REPLACE "__tailMerge_" "__DELAY_IMPORT_DESCRIPTOR_" descriptor ${merge})
string(REGEX REPLACE "dlltool(\\.exe)?$" "as" AS ${DLLTOOL})
string(REGEX REPLACE "dlltool(\\.exe)?$" "objcopy" OBJCOPY ${DLLTOOL})
set(thunk ${dir}/${stem}-thunk)
file(REMOVE_RECURSE ${thunk})
file(MAKE_DIRECTORY ${thunk})
file(WRITE ${thunk}/thunk.s "\t.text
\t.globl\t${merge}
\t.def\t${merge};\t.scl\t2;\t.type\t32;\t.endef
\t.seh_proc\t${merge}
${merge}:
\tsubq\t$0x88, %rsp
\t.seh_stackalloc\t0x88
\t.seh_endprologue
\tmovq\t%rcx, 0x60(%rsp)
\tmovq\t%rdx, 0x68(%rsp)
\tmovq\t%r8, 0x70(%rsp)
\tmovq\t%r9, 0x78(%rsp)
\tmovdqa\t%xmm0, 0x20(%rsp)
\tmovdqa\t%xmm1, 0x30(%rsp)
\tmovdqa\t%xmm2, 0x40(%rsp)
\tmovdqa\t%xmm3, 0x50(%rsp)
\tmovq\t%rax, %rdx
\tleaq\t${descriptor}(%rip), %rcx
\tcall\t__delayLoadHelper2
\tmovdqa\t0x20(%rsp), %xmm0
\tmovdqa\t0x30(%rsp), %xmm1
\tmovdqa\t0x40(%rsp), %xmm2
\tmovdqa\t0x50(%rsp), %xmm3
\tmovq\t0x60(%rsp), %rcx
\tmovq\t0x68(%rsp), %rdx
\tmovq\t0x70(%rsp), %r8
\tmovq\t0x78(%rsp), %r9
\taddq\t$0x88, %rsp
\tjmp\t*%rax
\t.seh_endproc
")
foreach(step "${AS};thunk.s;-o;${stem}_xmmthunk.o" "${AR};x;${OUT};${head}"
             "${OBJCOPY};--localize-symbol=${merge};${head}" "${AR};rs;${OUT};${head}"
             "${AR};qs;${OUT};${stem}_xmmthunk.o")
  execute_process(COMMAND ${step} WORKING_DIRECTORY ${thunk} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not replace the delay thunk of ${OUT}: ${step}")
  endif()
endforeach()

# The members that are not import stubs hold the library's static data.
execute_process(COMMAND ${AR} t ${LIB} OUTPUT_VARIABLE members RESULT_VARIABLE result)
string(REGEX MATCHALL "lib64_[^\n]+\\.o" dataMembers "${members}")
if(dataMembers)
  set(work ${dir}/${stem}-data)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  execute_process(COMMAND ${AR} x ${LIB} ${dataMembers} WORKING_DIRECTORY ${work} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${AR} could not take the data objects of ${LIB}")
  endif()
  execute_process(COMMAND ${AR} qs ${OUT} ${dataMembers} WORKING_DIRECTORY ${work} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${AR} could not add the data objects to ${OUT}")
  endif()
endif()
