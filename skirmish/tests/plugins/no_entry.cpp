// A library without the entry point of a faction plug-in.
extern "C" int NotOnLoad() { return 1; }
