# Makes the README and docs/host.md as the packages install them: side by
# side in one folder, so their links to each other are made links between
# neighbours, and a link to a file the package does not hold (the
# contributors' documents, the sources of the manual pages) becomes its
# words alone, so that an installed document never points at nothing; the
# documents say "the source tree's" where such a link stands.
#
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -P installed_documents.cmake

# The documents the packages install, by their paths in the source tree,
# and their names beside each other.
set(sources README.md docs/host.md)
set(names README.md host.md)

file(MAKE_DIRECTORY ${OUTPUT_DIR})
foreach(source name IN ZIP_LISTS sources names)
  cmake_path(GET source PARENT_PATH folder)
  file(READ ${SOURCE_DIR}/${source} text)
  string(REGEX MATCHALL "\\[[^]]*\\]\\([^)]*\\)" links "${text}")
  list(REMOVE_DUPLICATES links)
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]*)\\)$" "\\1" words "${link}")
    string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]*)\\)$" "\\2" target "${link}")
    # Links within a document, and to other sites, stay as they are.
    if(target MATCHES "^#" OR target MATCHES "^[a-z]+:")
      continue()
    endif()
    string(REGEX REPLACE "#.*$" "" path "${target}")
    string(REGEX MATCH "#.*$" anchor "${target}")
    if(folder)
      set(path ${folder}/${path})
    endif()
    cmake_path(NORMAL_PATH path)
    # Words that name the file name it as installed, or as a file.
    string(REPLACE "`" "" plain "${words}")
    list(FIND sources ${path} at)
    if(at GREATER -1)
      list(GET names ${at} neighbour)
      if(plain STREQUAL path)
        string(REPLACE "${path}" "${neighbour}" words "${words}")
      endif()
      set(replacement "[${words}](${neighbour}${anchor})")
    elseif(plain STREQUAL words AND plain STREQUAL path)
      set(replacement "`${path}`")
    else()
      set(replacement "${words}")
    endif()
    string(REPLACE "${link}" "${replacement}" text "${text}")
  endforeach()
  file(WRITE ${OUTPUT_DIR}/${name}.new "${text}")
  file(COPY_FILE ${OUTPUT_DIR}/${name}.new ${OUTPUT_DIR}/${name}
       ONLY_IF_DIFFERENT)
  file(REMOVE ${OUTPUT_DIR}/${name}.new)
endforeach()
