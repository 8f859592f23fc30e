# CMake generated Testfile for 
# Source directory: /work/main/tools/pdf-quillmer/rendering
# Build directory: /work/main/build-lead/tools/pdf-quillmer/rendering
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
