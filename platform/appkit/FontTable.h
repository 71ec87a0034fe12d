#pragma once

#include "platform/appkit/Font.h"

namespace appkit {

// The fonts the programs set their texts in, by the names the system gives them, at a size in
// points; each name is written here once. The face table of Font.cpp maps every one of them to an
// installed face, so none is absent; were one missing, the system font of the size would stand in.
namespace fonts {

namespace detail {
inline Font named(const char* name, double size) { return Font::named(name, size).value_or(Font::systemFont(size)); }
}  // namespace detail

inline Font helvetica(double size) { return detail::named("Helvetica", size); }
inline Font helveticaBold(double size) { return detail::named("Helvetica Bold", size); }
inline Font helveticaNeue(double size) { return detail::named("Helvetica Neue", size); }
inline Font helveticaNeueMedium(double size) { return detail::named("Helvetica Neue Medium", size); }
inline Font helveticaNeueBold(double size) { return detail::named("Helvetica Neue Bold", size); }
// The face of the technical signs, such as the high-pass filter's.
inline Font stixGeneral(double size) { return detail::named("STIXGeneral-Regular", size); }

}  // namespace fonts
}  // namespace appkit
