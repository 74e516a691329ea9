# Writes DIST/sw.js from TEMPLATE: the list of the page's files and a version made of their
# digest. Run as: cmake -DDIST=<dist> -DTEMPLATE=<sw.js> -P service_worker.cmake
set(files index.html page.js page.css speaker-worklet.js manifest.webmanifest keldoravinth.js keldoravinth.wasm
          boards castle.CGA icon-192.png icon-512.png)
set(all "")
set(list "")
foreach(f ${files})
  file(SHA256 ${DIST}/${f} digest)
  string(APPEND all "${digest}")
  string(APPEND list "  \"${f}\",\n")
endforeach()
string(SHA256 version "${all}")
string(SUBSTRING ${version} 0 16 version)
file(READ ${TEMPLATE} text)
string(REPLACE "@VERSION@" "${version}" text "${text}")
string(REPLACE "@FILES@" "${list}" text "${text}")
file(WRITE ${DIST}/sw.js.part "${text}")
file(RENAME ${DIST}/sw.js.part ${DIST}/sw.js)
