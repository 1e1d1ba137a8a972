# The installed examples' build tools stand in the package's Suggests; the three places
# that tell a user what to install name the same ones in one apt-get line, and the
# autopkgtest that builds the examples installs those.
file(STRINGS ${SOURCE}/debian/control suggests REGEX "^Suggests: ")
list(GET suggests 0 suggests)  # vexlopi-example's, the first package's
string(REGEX REPLACE "^Suggests: " "" suggests "${suggests}")
string(REPLACE ", " " " tools "${suggests}")
set(line "sudo apt-get install ${tools}")
foreach(doc README.md packaging/doc/README.md packaging/examples.cmake)
    file(READ ${SOURCE}/${doc} text)
    string(FIND "${text}" "${line}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${doc} does not say '${line}' (the package suggests ${suggests})")
    endif()
endforeach()
file(READ ${SOURCE}/debian/tests/control tests)
string(FIND "${tests}" "Tests: examples\nDepends: @, ${suggests}\n" at)
if(at EQUAL -1)
    message(FATAL_ERROR "the examples autopkgtest does not depend on ${suggests}")
endif()
message(STATUS "the build tools: ${tools}")
