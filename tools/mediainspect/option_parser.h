// The command-line parser (CLI11) without the start-up work of <iostream>.
//
// With GCC's C++ library up to version 12, every source file that includes
// <iostream> (CLI11's headers do) holds a static std::ios_base::Init, which
// sets up the eight standard streams and the classic locale when the
// process starts: about 50 000 instructions and ten page faults, a tenth of
// the tool's start.  The tool uses the standard streams only through the
// parser, to print the help and usage errors, and reads the plain command
// lines without the parser.  So this header declares the standard streams
// as <iostream> does, without its static object, and the parser's users
// call useStandardStreams() before they parse.
#pragma once

#include <istream>
#include <ostream>

#if defined(__GLIBCXX__) && !defined(_GLIBCXX_IOSTREAM) && !defined(_WIN32)
#define _GLIBCXX_IOSTREAM 1
// The declarations of <iostream>, without its `static ios_base::Init`.
namespace std _GLIBCXX_VISIBILITY(default) {
    _GLIBCXX_BEGIN_NAMESPACE_VERSION
    extern istream cin;
    extern ostream cout;
    extern ostream cerr;
    extern ostream clog;
#ifdef _GLIBCXX_USE_WCHAR_T
    extern wistream wcin;
    extern wostream wcout;
    extern wostream wcerr;
    extern wostream wclog;
#endif
    _GLIBCXX_END_NAMESPACE_VERSION
}  // namespace )
#define MEDIAINSPECT_STANDARD_STREAMS_ON_REQUEST 1
#endif

#include <CLI/CLI.hpp>

namespace mediainspect::tool {

// Sets up the standard streams (once; later calls do nothing).  Call it
// before the parser may print.
inline void useStandardStreams() {
#ifdef MEDIAINSPECT_STANDARD_STREAMS_ON_REQUEST
    static const std::ios_base::Init streams;
#endif
}

}  // namespace mediainspect::tool
