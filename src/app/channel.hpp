#pragma once
// An unbounded multi-producer, single-consumer queue. Sending never blocks; what is
// sent after the receiver is gone is simply never read. Each send may wake the receiver.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

template <class T>
class Channel {
    struct Queue {
        std::mutex mutex;
        std::deque<T> items;
        std::function<void()> notify;  // set once, before any sender exists
    };

public:
    class Sender {
    public:
        explicit Sender(std::shared_ptr<Queue> q) : q_(std::move(q)) {}
        void send(T item) const {
            {
                std::lock_guard lock(q_->mutex);
                q_->items.push_back(std::move(item));
            }
            if (q_->notify) q_->notify();
        }

    private:
        std::shared_ptr<Queue> q_;
    };

    class Receiver {
    public:
        explicit Receiver(std::shared_ptr<Queue> q) : q_(std::move(q)) {}
        /// The oldest item, without waiting.
        std::optional<T> try_recv() const {
            std::lock_guard lock(q_->mutex);
            if (q_->items.empty()) return std::nullopt;
            T item = std::move(q_->items.front());
            q_->items.pop_front();
            return item;
        }

    private:
        std::shared_ptr<Queue> q_;
    };

    /// `notify` is called after every send, on the sender's thread.
    explicit Channel(std::function<void()> notify = {}) : q_(std::make_shared<Queue>()) {
        q_->notify = std::move(notify);
    }
    Sender sender() const { return Sender(q_); }
    Receiver receiver() const { return Receiver(q_); }

private:
    std::shared_ptr<Queue> q_;
};
