# Turns the preset text files of DIR into a C++ source with one record per file,
# in file-name order.
file(GLOB files ${DIR}/*.txt)
list(SORT files)
set(body "")
set(count 0)
foreach(f ${files})
  get_filename_component(name ${f} NAME)
  file(READ ${f} text)
  if(text MATCHES "\\)zorpreset\"")
    message(FATAL_ERROR "${f} holds the literal's closing delimiter")
  endif()
  string(APPEND body "    {\"${name}\", R\"zorpreset(${text})zorpreset\"},\n")
  math(EXPR count "${count} + 1")
endforeach()
file(WRITE ${OUT} "#include \"core/bank_files.h\"\n"
  "const BankFile ZOR_BANK_FILES[] = {\n${body}};\nconst size_t ZOR_BANK_COUNT = ${count};\n")
