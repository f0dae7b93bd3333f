// Included before every C++ source (see the top CMakeLists.txt). A QCoro::Task that is made and
// dropped runs on unwatched, and whatever it throws vanishes with it; declaring the type
// [[nodiscard]] before QCoro defines it makes every such drop a compile error. A task that is
// meant to run on its own goes through app::startDetached, which logs what it throws.
#pragma once

#ifdef __cplusplus
namespace QCoro {
template <typename T>
class [[nodiscard]] Task;
}  // namespace QCoro
#endif
