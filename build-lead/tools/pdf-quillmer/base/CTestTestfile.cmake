# CMake generated Testfile for 
# Source directory: /work/main/tools/pdf-quillmer/base
# Build directory: /work/main/build-lead/tools/pdf-quillmer/base
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build-lead/tools/pdf-quillmer/base/tarvex_base_tests[1]_include.cmake")
