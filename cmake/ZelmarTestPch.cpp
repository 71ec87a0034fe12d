// The source through which the build compiles the test programs' precompiled header (see
// ZelmarBuild.cmake); it has no code of its own.
