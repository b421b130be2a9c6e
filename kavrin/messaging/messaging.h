#pragma once
// The messaging side of a meeting, as the meeting state starts it.
//
// RegisterMessaging fills the meeting links that this side serves:
//   MeetingLinks::startSignalling(onFirstConnect)
//       adds the MQTT transport (MqttManager) to the active scene on its own
//       object "MqttManager", which starts connecting, and calls
//       onFirstConnect on the main thread the first time the connection is
//       reported up (later reconnections are the handlers' business).
//   MeetingLinks::startChannelControl(isMaster)
//       adds the channel control handler (GlobalMessage) beside the transport
//       and sends the join request.
// The transport and the handler serve MeetingLinks::stopTransport and
// MeetingLinks::quitChannel themselves while they are up.
//
// Thread rule: main thread only. Call it at start-up, after any engine reset.

namespace kavrin {

void RegisterMessaging();

}  // namespace kavrin
