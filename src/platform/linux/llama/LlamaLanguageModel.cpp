#include "platform/linux/llama/LlamaLanguageModel.h"

#include "platform/linux/proc/CpuTopology.h"

#include <llama.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/Utf8Text.h"

namespace vantel {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct SamplerDeleter {
    void operator()(llama_sampler* sampler) const { llama_sampler_free(sampler); }
};
using SamplerPtr = std::unique_ptr<llama_sampler, SamplerDeleter>;

// Collects the bytes of token pieces and hands out whole UTF-8 characters only: a character split
// over two tokens waits for its second half; bytes that can start no character become U+FFFD.
class Utf8Assembler {
public:
    std::string push(std::string_view bytes) {
        pending_.append(bytes);
        std::string complete;
        std::size_t i = 0;
        while (i < pending_.size()) {
            const auto lead = static_cast<unsigned char>(pending_[i]);
            const std::size_t length = Utf8Text::sequenceLength(lead);
            if (length == 0) {
                complete += replacement;
                ++i;
                continue;
            }
            const std::size_t available = std::min(length, pending_.size() - i);
            bool continues = true;
            for (std::size_t k = 1; k < available; ++k)
                if ((static_cast<unsigned char>(pending_[i + k]) & 0xC0) != 0x80) continues = false;
            if (!continues) {
                complete += replacement;
                ++i;
                continue;
            }
            if (available < length) break;
            complete.append(pending_, i, length);
            i += length;
        }
        pending_.erase(0, i);
        return complete;
    }
    // What is left when the reply ends: an unfinished character.
    std::string finish() {
        std::string rest = pending_.empty() ? std::string() : std::string(replacement);
        pending_.clear();
        return rest;
    }

private:
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string pending_;
};

std::string tokenPiece(const llama_vocab* vocab, llama_token token) {
    std::string piece(32, '\0');
    int length = llama_token_to_piece(vocab, token, piece.data(), static_cast<int>(piece.size()), 0, false);
    if (length < 0) {
        piece.assign(static_cast<std::size_t>(-length), '\0');
        length = llama_token_to_piece(vocab, token, piece.data(), static_cast<int>(piece.size()), 0, false);
    }
    piece.resize(static_cast<std::size_t>(std::max(length, 0)));
    return piece;
}

}  // namespace

void LlamaLanguageModel::ModelDeleter::operator()(llama_model* model) const { llama_model_free(model); }
void LlamaLanguageModel::ContextDeleter::operator()(llama_context* context) const { llama_free(context); }

LlamaLanguageModel::LlamaLanguageModel(llama_model* model, Settings settings)
    : model_(model), settings_(settings), load_("/proc", CpuTopology::allowedCpus()),
      generationThreadsNow_(settings.generationThreads),
      promptThreadsNow_(settings.promptThreads) {}

LlamaLanguageModel::~LlamaLanguageModel() {
    context_.reset();
    model_.reset();
    // Hand the freed weights and caches back to the system instead of keeping them in the heap.
    malloc_trim(0);
}

LlamaLanguageModel::ContextPtr LlamaLanguageModel::makeContext(int size, int batch) const {
    llama_context_params params = llama_context_default_params();
    params.n_ctx = static_cast<std::uint32_t>(size);
    params.n_batch = static_cast<std::uint32_t>(batch);
    params.n_ubatch = static_cast<std::uint32_t>(batch);
    params.n_seq_max = 1;
    // llama.cpp decodes a single token with n_threads and a batch with n_threads_batch.
    params.n_threads = generationThreadsNow_;
    params.n_threads_batch = promptThreadsNow_;
    // Flash attention splits one token's attention over the threads and adds the parts up in an
    // order that depends on how many there are; without it, the reply is the same on any number
    // of threads, so following the load cannot change a summary.
    params.flash_attn_type = LLAMA_FLASH_ATTN_TYPE_DISABLED;
    params.no_perf = true;
    return ContextPtr(llama_init_from_model(model_.get(), params));
}

void LlamaLanguageModel::fitThreads(std::chrono::milliseconds window) {
    if (!settings_.followLoad || !context_) return;
    const auto busy = load_.othersBusyCpus(window);
    if (!busy) return;
    generationThreadsNow_ = CpuLoad::freeThreads(settings_.generationThreads, load_.cpus(), *busy);
    promptThreadsNow_ = CpuLoad::freeThreads(settings_.promptThreads, load_.cpus(), *busy);
    llama_set_n_threads(context_.get(), generationThreadsNow_, promptThreadsNow_);
}

Result<GenerationInfo> LlamaLanguageModel::generate(std::string_view userMessage,
                                                    const GenerationParameters& parameters,
                                                    const GenerationReader& reader) {
    llama_model* model = model_.get();
    const llama_vocab* vocab = llama_model_get_vocab(model);

    // The user message through the model's chat template, with the assistant's turn opened.
    const char* chatTemplate = llama_model_chat_template(model, nullptr);
    if (!chatTemplate) return Error("The language model has no chat template");
    const std::string content(userMessage);
    const llama_chat_message message{"user", content.c_str()};
    std::vector<char> formatted(content.size() * 2 + 256);
    int formattedLength = llama_chat_apply_template(chatTemplate, &message, 1, true, formatted.data(),
                                                    static_cast<int>(formatted.size()));
    if (formattedLength > static_cast<int>(formatted.size())) {
        formatted.resize(static_cast<std::size_t>(formattedLength));
        formattedLength = llama_chat_apply_template(chatTemplate, &message, 1, true, formatted.data(),
                                                    static_cast<int>(formatted.size()));
    }
    if (formattedLength < 0) return Error("The language model's chat template is not supported by llama.cpp");
    const std::string prompt(formatted.data(), static_cast<std::size_t>(formattedLength));

    std::vector<llama_token> tokens(prompt.size() + 8);
    int tokenCount = llama_tokenize(vocab, prompt.data(), static_cast<int>(prompt.size()), tokens.data(),
                                    static_cast<int>(tokens.size()), true, true);
    if (tokenCount < 0) {
        tokens.resize(static_cast<std::size_t>(-tokenCount));
        tokenCount = llama_tokenize(vocab, prompt.data(), static_cast<int>(prompt.size()), tokens.data(),
                                    static_cast<int>(tokens.size()), true, true);
    }
    if (tokenCount <= 0) return Error("The prompt could not be tokenized");
    tokens.resize(static_cast<std::size_t>(tokenCount));

    const int trainedContext = std::max(1, llama_model_n_ctx_train(model));
    if (tokenCount >= trainedContext)
        return Error("The prompt of " + std::to_string(tokenCount) + " tokens does not fit the model's context of " +
                     std::to_string(trainedContext) + " tokens");
    const int step = std::max(1, parameters.prefillStepSize);
    const int replyRoom = std::max(1, parameters.readerCap    ? *parameters.readerCap
                                      : parameters.maxTokens ? *parameters.maxTokens
                                                             : settings_.defaultReplyRoom);
    // Room for the prompt, the whole reply and the one token decoded after the last one read.
    const int wanted = std::min<long long>(trainedContext, static_cast<long long>(tokenCount) + replyRoom + 1);
    // llama.cpp cuts a context's batch to the size asked for before padding that size, so a context
    // made for a short call may take smaller batches than this prompt's steps: it is replaced then.
    const int largestBatch = std::min(step, tokenCount);
    if (!context_ || static_cast<int>(llama_n_batch(context_.get())) < largestBatch ||
        static_cast<int>(llama_n_ctx(context_.get())) < wanted) {
        context_.reset();  // the old one's memory goes before the new one takes its own
        context_ = makeContext(wanted, step);
        if (!context_) return Error("llama.cpp could not create a context for the prompt");
    } else {
        llama_memory_clear(llama_get_memory(context_.get()), true);
    }
    llama_context* context = context_.get();
    int capacity = static_cast<int>(llama_n_ctx(context));
    // A first look at the load long enough to count a few clock ticks of every CPU, then one
    // every half second from the counters since.
    constexpr auto firstLook = std::chrono::milliseconds(50);
    constexpr auto lookAgain = std::chrono::milliseconds(500);
    fitThreads(firstLook);
    auto lastLook = Clock::now();
    const auto followLoad = [&] {
        if (!settings_.followLoad || Clock::now() - lastLook < lookAgain) return;
        fitThreads(std::chrono::milliseconds(0));
        lastLook = Clock::now();
    };

    SamplerPtr sampler(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    if (parameters.temperature <= 0) {
        llama_sampler_chain_add(sampler.get(), llama_sampler_init_greedy());
    } else {
        if (parameters.topP < 1.0f) llama_sampler_chain_add(sampler.get(), llama_sampler_init_top_p(parameters.topP, 1));
        llama_sampler_chain_add(sampler.get(), llama_sampler_init_temp(parameters.temperature));
        llama_sampler_chain_add(sampler.get(), llama_sampler_init_dist(settings_.seed));
    }

    GenerationInfo info;
    info.promptTokens = tokenCount;
    const auto promptStart = Clock::now();
    for (int offset = 0; offset < tokenCount; offset += step) {
        const int count = std::min(step, tokenCount - offset);
        followLoad();
        if (llama_decode(context, llama_batch_get_one(tokens.data() + offset, count)) != 0)
            return Error("llama.cpp could not evaluate the prompt");
    }
    info.promptSeconds = secondsSince(promptStart);

    const auto generationStart = Clock::now();
    Utf8Assembler assembler;
    bool readerStopped = false;
    int position = tokenCount;
    for (;;) {
        if (parameters.maxTokens && info.generationTokens >= *parameters.maxTokens) break;
        llama_token token = llama_sampler_sample(sampler.get(), context, -1);
        if (llama_vocab_is_eog(vocab, token)) {
            info.endedByModel = true;
            break;
        }
        ++info.generationTokens;
        if (const std::string text = assembler.push(tokenPiece(vocab, token)); !text.empty() && !reader(text)) {
            readerStopped = true;
            break;
        }
        if (position >= capacity) {
            // The reply outran its room: carry the key/value cache over into a context twice the size.
            if (capacity >= trainedContext) break;
            const std::size_t size = llama_state_seq_get_size(context, 0);
            std::vector<std::uint8_t> state(size);
            if (llama_state_seq_get_data(context, state.data(), size, 0) != size)
                return Error("llama.cpp could not save the generation's state");
            context_.reset();
            context_ = makeContext(std::min(trainedContext, capacity * 2), step);
            if (!context_ || llama_state_seq_set_data(context_.get(), state.data(), size, 0) == 0) {
                context_.reset();
                return Error("llama.cpp could not grow the generation's context");
            }
            context = context_.get();
            capacity = static_cast<int>(llama_n_ctx(context));
        }
        followLoad();
        if (llama_decode(context, llama_batch_get_one(&token, 1)) != 0)
            return Error("llama.cpp could not evaluate the reply");
        ++position;
    }
    if (!readerStopped) {
        if (const std::string rest = assembler.finish(); !rest.empty()) reader(rest);
    }
    info.generationSeconds = secondsSince(generationStart);
    return info;
}

}  // namespace vantel
