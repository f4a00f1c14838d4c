#pragma once

// What the shell hands an editor window when it opens it: the hosting service's topic endpoint (the
// session token from the keychain, the "ai/topics" call of the hosting client). The screens of the
// subsystems still to come are filled in here as they land.
//
// Threads: main thread.

#include "editor/EditorServices.h"

#include <memory>

class EditorWindow;

namespace EditorWiring {

// The topic endpoint of the hosting client.
std::shared_ptr<CloudTopicEndpoint> hostingTopics();

// Fills the services and slots of a newly opened editor window.
void fill(EditorWindow* window);

} // namespace EditorWiring
