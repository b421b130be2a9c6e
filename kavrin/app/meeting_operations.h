#pragma once
// Script actions of a headless run beyond the host's own (platform/android
// script_runner.h): what a member does through the meeting UI.
//
//   {"at": 3, "meeting": "SetChannelModel", "value": 2}   ask for a mode
//   {"at": 4, "meeting": "SetShareMe"}                     ask to share
//   {"at": 5, "meeting": "SetMaster", "value": 42}         hand over the host
//   {"at": 6, "meeting": "SetVideoEncode", "value": 1}
//   {"at": 7, "meeting": "RemoveMember", "value": 42}      the host removes one
//   {"at": 8, "meeting": "Invite", "value": 42}            invite one to share
//   {"at": 8, "meeting": "Mute", "value": 42}              the host mutes one
//   {"at": 8, "meeting": "Unmute", "value": 42}            (and unmutes)
//   {"at": 9, "meeting": "Leave"}                          leave the meeting
//   {"at": 2, "press": "Canvas/MessageBox(Clone)/Panel/ok"} press a button
//   {"at": 2, "toggle": "path/to/toggle", "value": true}    set a toggle
//   {"at": 2, "dialog": "ok"} / {"dialog": "cancel"}        answer the open
//                                                           confirmation dialog
//   {"at": 1, "back": true}                                 the back key
//   {"at": 3, "touch": [0.5, 0.5]}                          a one-finger tap at
//                                                           that fraction of the
//                                                           screen (origin
//                                                           bottom-left)
//   {"at": 3, "touch": [[0.2, 0.5], [0.4, 0.5], [0.6, 0.5]]}
//                                                           a one-finger drag
//                                                           through the points
//   {"at": 4, "share": "FrozenScreen"}                      freeze (or release)
//                                                           the shared view
//   {"at": 4, "share": "ClearScreen"} / {"share": "Undo"}
//   {"at": 4, "share": "MarkType", "value": 0}              the mark of taps
//   {"at": 4, "share": "LineColor", "value": 2}             the stroke colour
//   {"at": 5, "whiteboard": "draw", "points": [[x, y], ...]} on the whiteboard
//                                                           page (see
//                                                           kavrin/whiteboard/
//                                                           whiteboard_script.h)
//   {"at": 5, "fingers": [[[0.4, 0.5], [0.6, 0.5]], [[0.3, 0.5], [0.7, 0.5]]]}
//                                                           two fingers through
//                                                           pairs of points (a
//                                                           pinch, twist or
//                                                           two-finger drag)
//   {"at": 6, "gallery": "pick", "name": "photo.jpg", "wait": 20}
//                                                           the person picks that
//                                                           picture (the first
//                                                           without "name") in
//                                                           the open gallery,
//                                                           waiting for it to open
//   {"at": 6, "gallery": "cancel"}                          or closes it
//
// Thread rule: main thread only.

namespace kavrin {

void RegisterMeetingOperations();

}  // namespace kavrin
