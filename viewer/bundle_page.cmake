# The demo page for a bundled viewer: the block of module hints between
# "<!-- modules" and "<!-- /modules -->" becomes one hint for the bundle, and
# the page's import of src/viewer.js imports the bundle instead.
#   cmake -DIN=index.html -DOUT=build/.../index.html -P bundle_page.cmake
file(READ "${IN}" page)
string(FIND "${page}" "<!-- modules" from)
string(FIND "${page}" "<!-- /modules -->" to)
if(from EQUAL -1 OR to EQUAL -1)
  message(FATAL_ERROR "${IN}: no block of module hints (<!-- modules ... <!-- /modules -->)")
endif()
string(LENGTH "<!-- /modules -->" closing)
math(EXPR after "${to} + ${closing}")
string(SUBSTRING "${page}" 0 ${from} head)
string(SUBSTRING "${page}" ${after} -1 tail)
string(REPLACE "from './src/viewer.js'" "from './src/viewer.bundle.js'" tail "${tail}")
file(WRITE "${OUT}" "${head}<!-- The viewer's modules in one file. -->\n    <link rel=\"modulepreload\" href=\"src/viewer.bundle.js\" />${tail}")
