# Runs at install time, when the prefix is known: the main program's entry in the prefix's
# bin folder (a relative link into the program folder, so that the program still finds
# what lies beside it) and the desktop launcher that starts it.
# Set before: haulwise_launcher_template, haulwise_program_folder, haulwise_bin_folder and
# haulwise_data_folder (install folders, relative to the prefix or absolute).

function(haulwise_full_path out folder)
  if(IS_ABSOLUTE "${folder}")
    set(${out} "${folder}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${folder}" PARENT_SCOPE)
  endif()
endfunction()

# A path as one argument of a desktop entry's Exec: "%" doubled; quoted when it holds a sign
# the format reserves, with a backslash before " ` $ and \ inside the quotes; then escaped
# as a string value (a backslash doubled once more).
function(haulwise_exec_argument out text)
  string(REPLACE "%" "%%" text "${text}")
  set(needs_quotes FALSE)
  foreach(sign " " "\t" "\n" "\"" "'" "\\" ">" "<" "~" "|" "&" ";" "$" "*" "?" "#" "(" ")" "`" "=")
    string(FIND "${text}" "${sign}" at)
    if(at GREATER_EQUAL 0)
      set(needs_quotes TRUE)
    endif()
  endforeach()
  if(needs_quotes)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "`" "\\`" text "${text}")
    string(REPLACE "$" "\\$" text "${text}")
    set(text "\"${text}\"")
  endif()
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

haulwise_full_path(program_folder "${haulwise_program_folder}")
haulwise_full_path(bin_folder "${haulwise_bin_folder}")
haulwise_full_path(data_folder "${haulwise_data_folder}")
set(program "${bin_folder}/HaulwiseDownloadManager")

file(RELATIVE_PATH target "${bin_folder}" "${program_folder}/HaulwiseDownloadManager")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${bin_folder}")
message(STATUS "Installing: $ENV{DESTDIR}${program}")
file(CREATE_LINK "${target}" "$ENV{DESTDIR}${program}" SYMBOLIC)

set(launcher "${data_folder}/applications/HaulwiseDownloadManager.desktop")
haulwise_exec_argument(haulwise_launcher_exec "${program}")
message(STATUS "Installing: $ENV{DESTDIR}${launcher}")
configure_file("${haulwise_launcher_template}" "$ENV{DESTDIR}${launcher}" @ONLY)

# In the install manifest (which names files without DESTDIR), so that what was installed can
# be removed again.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${program}" "${launcher}")
