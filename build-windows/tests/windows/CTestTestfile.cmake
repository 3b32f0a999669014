# CMake generated Testfile for 
# Source directory: /work/main/tests/windows
# Build directory: /work/main/build-windows/tests/windows
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[windows_files]=] "/root/.pyenv/shims/python3" "/work/main/tests/windows/files_test.py")
set_tests_properties([=[windows_files]=] PROPERTIES  ENVIRONMENT "COSTGEN_EXE=/work/main/build-windows/costgen.exe;COSTGEN_HOLDER=/work/main/build-windows/tests/windows/holder.exe;COSTGEN=/work/main/build/costgen;COSTGEN_DECLARED=/work/main/build/tests/declared_lists;COSTGEN_DATA=/work/main/data;COSTGEN_SOURCE=/work/main;PYTHONDONTWRITEBYTECODE=1" LABELS "windows" TIMEOUT "300" _BACKTRACE_TRIPLES "/work/main/tests/windows/CMakeLists.txt;16;add_test;/work/main/tests/windows/CMakeLists.txt;0;")
add_test([=[windows_console]=] "/root/.pyenv/shims/python3" "/work/main/tests/windows/console_test.py")
set_tests_properties([=[windows_console]=] PROPERTIES  ENVIRONMENT "COSTGEN_EXE=/work/main/build-windows/costgen.exe;COSTGEN_HOLDER=/work/main/build-windows/tests/windows/holder.exe;COSTGEN=/work/main/build/costgen;COSTGEN_DECLARED=/work/main/build/tests/declared_lists;COSTGEN_DATA=/work/main/data;COSTGEN_SOURCE=/work/main;PYTHONDONTWRITEBYTECODE=1" LABELS "windows" TIMEOUT "300" _BACKTRACE_TRIPLES "/work/main/tests/windows/CMakeLists.txt;16;add_test;/work/main/tests/windows/CMakeLists.txt;0;")
