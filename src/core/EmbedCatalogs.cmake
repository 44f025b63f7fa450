# Writes OUTPUT: the catalogs in INPUTS (separated by |) as kCatalogs, each its language code
# (from "parlavox-<code>.po") and its text, for the announcements in a book's own language.
set(entries "")
string(REPLACE "|" ";" INPUTS "${INPUTS}")
foreach(file IN LISTS INPUTS)
  get_filename_component(domain ${file} NAME_WE)
  string(REGEX REPLACE "^parlavox-" "" code ${domain})
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
  string(APPEND entries "    {\"${code}\", std::string_view(\"${bytes}\", sizeof(\"${bytes}\") - 1)},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "const EmbeddedCatalog kCatalogs[] = {\n${entries}};\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
