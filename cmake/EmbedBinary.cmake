# Writes the bytes of IN as a C array NAME (with NAME_size) into OUT.
file(READ ${IN} content HEX)
string(LENGTH "${content}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE ${OUT} "/* Generated. Do not edit. */\nconst unsigned char ${NAME}[] = {${bytes}};\nconst unsigned int ${NAME}_size = ${size};\n")
