#pragma once
// The bounds on what a meeting's messages may be, per kind, checked on the
// raw text before anything is parsed (JsonHelper::FromJson with limits). A
// message over its bound is refused unread, with the handler's error log.
//
// Each bound is far above what its kind carries in a real meeting, and the
// depth leaves room for members this client does not read:
// - member status: one member, about 300 bytes, 2 levels;
// - device control orders: an id list of a room's members, under 100 bytes,
//   2 levels;
// - RPC answers: the largest is the channel status with its member list and
//   the room's whole file list (a few hundred bytes per file), 4 levels;
// - operate requests: one touch or mouse event with its control data, about
//   400 bytes, 3 levels, plus the control data's "Data", which is carried as
//   text and may hold any value;
// - operate status: eight flags and ids, about 200 bytes, 2 levels.
//
// Plain constants; safe from any thread.

#include <cstddef>

#include "platform/files/bounded_json.h"

namespace kavrin::limits {

inline constexpr platform::files::JsonLimits kUserStatus{.maxBytes = 16 * 1024, .maxDepth = 8};
inline constexpr platform::files::JsonLimits kDeviceControl{.maxBytes = 16 * 1024, .maxDepth = 8};
inline constexpr platform::files::JsonLimits kRpcAnswer{.maxBytes = 1024 * 1024, .maxDepth = 16};
inline constexpr platform::files::JsonLimits kOperateRequest{.maxBytes = 64 * 1024, .maxDepth = 32};
inline constexpr platform::files::JsonLimits kOperateStatus{.maxBytes = 16 * 1024, .maxDepth = 8};

}  // namespace kavrin::limits
