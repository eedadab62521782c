import sys
print("SKIP: firefox_test.py is not written yet")
sys.exit(77)
