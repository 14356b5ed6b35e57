// The network keying server's address as the command lines give it: kestrix-send's
// --udp-port and --listen, the window's --cwdaemon-port and --cwdaemon-listen. Pure
// functions; binding says whether the address exists on this machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrix::transmit {

// "--udp-port N": 0..65535 (0 picks a free port). False with a message on bad input.
bool ParseUdpPort(std::string_view text, uint16_t& port, std::string& error);

// "--listen ADDR:PORT": "127.0.0.1:6789", "0.0.0.0:6789", "[::1]:6789". A bare address
// keeps the port already in `port`. Only the form is checked here.
bool ParseListenAddress(std::string_view text, std::string& address, uint16_t& port,
                        std::string& error);

}  // namespace kestrix::transmit
