// The translation unit that owns the shared precompiled header; it compiles nothing itself.
