// The source through which the build compiles its precompiled headers (see ZelmarBuild.cmake); it
// has no code of its own.
