# Writes shaders.manifest: one line per SPIR-V file, "<name> <sha256> <bytes>",
# where the name is the file name without ".spv".
set(text "")
foreach(file ${FILES})
  get_filename_component(fname ${file} NAME)
  string(REGEX REPLACE "\\.spv$" "" name ${fname})
  file(SHA256 ${file} digest)
  file(SIZE ${file} bytes)
  string(APPEND text "${name} ${digest} ${bytes}\n")
endforeach()
file(WRITE ${OUT}.part "${text}")
file(RENAME ${OUT}.part ${OUT})
