#include "shell/views/EditorWiring.h"

#include "editor/EditorController.h"
#include "editor/views/EditorWindow.h"
#include "hosting/HostingAPI.h"
#include "hosting/HostingKeychain.h"

namespace {

class HostingTopicEndpoint : public CloudTopicEndpoint {
public:
    bool isSignedIn() const override { return HostingKeychain::load().has_value(); }

    QFuture<QList<IndexedTopicGroup>> topics(const QList<IndexedTopicText>& blocks) override {
        const auto token = HostingKeychain::load();
        if (!token) {
            return QtFuture::makeExceptionalFuture<QList<IndexedTopicGroup>>(
                std::make_exception_ptr(CloudTopics::notSignedInError()));
        }
        QList<HostingAPI::TopicBlock> sent;
        for (const IndexedTopicText& b : blocks) {
            sent.append(HostingAPI::TopicBlock{b.index, b.text});
        }
        return HostingAPI::aiTopics(*token, sent).then([](const QList<HostingAPI::TopicGroup>& groups) {
            QList<IndexedTopicGroup> reply;
            for (const HostingAPI::TopicGroup& g : groups) {
                reply.append(IndexedTopicGroup{g.title, g.blockIndexes});
            }
            return reply;
        });
    }
};

} // namespace

namespace EditorWiring {

std::shared_ptr<CloudTopicEndpoint> hostingTopics() {
    return std::make_shared<HostingTopicEndpoint>();
}

void fill(EditorWindow* window) {
    window->controller()->setCloudTopics(hostingTopics());
}

} // namespace EditorWiring
