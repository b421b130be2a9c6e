// The donor of the precompiled header that libraries reuse (cmake/pch.cmake).
