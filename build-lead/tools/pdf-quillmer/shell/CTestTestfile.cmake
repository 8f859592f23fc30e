# CMake generated Testfile for 
# Source directory: /work/main/tools/pdf-quillmer/shell
# Build directory: /work/main/build-lead/tools/pdf-quillmer/shell
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
