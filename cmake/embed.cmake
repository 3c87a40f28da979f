# Turns a binary file into a C++ source with a constant byte array.
file(READ ${IN} hex HEX)
file(SIZE ${IN} size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT} "#include <cstddef>\n#include <cstdint>\n"
  "extern const uint8_t ZORPANEL_JPG[];\nextern const size_t ZORPANEL_JPG_SIZE;\n"
  "const uint8_t ZORPANEL_JPG[] = {\n${bytes}};\nconst size_t ZORPANEL_JPG_SIZE = ${size};\n")
