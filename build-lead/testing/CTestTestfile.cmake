# CMake generated Testfile for 
# Source directory: /work/main/testing
# Build directory: /work/main/build-lead/testing
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
