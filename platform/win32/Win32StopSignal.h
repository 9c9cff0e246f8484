#pragma once

// The stop requests of a service (platform/StopRequest.h): they come from the service
// manager's control handler, and the console's events, which a service process also gets
// at every user's log-off, are no longer taken as requests.
void UseServiceStopRequests();
// Any thread; never waits.
void RequestServiceStop();
