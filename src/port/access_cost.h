// What one register access costs through the backend in force: the
// median time of a status read and of a data write, over runs of a
// hundred. The reads cost the cable nothing; the writes put the data
// lines all low, as a failed handshake leaves them.
#pragma once

namespace nelvo {

struct access_cost {
  double read_ns;
  double write_ns;
};

// On the port of the port triple, put in its idle state before.
access_cost measure_access_cost();

}  // namespace nelvo
