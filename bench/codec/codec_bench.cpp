// Decoding a configuration document (service reply and stored copy) against the raw floor of the
// same work: one Base64 decode and one AES-256-CBC decryption of the same size.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <random>

#include "shell/filter.h"
#include "shell/text_codec.h"

namespace {

// Filter::encrypt in inputs() and Filter::decrypt in the service benchmarks both take this id, so
// they have to go on sharing it.
const std::string kDevice = "0F3C2A1B-9E8D-4C7B-A6F5-1234567890AB";

// A document shaped like the service's: user, settings, and many server entries whose configs
// are Base64 text.
std::string makeDocument(size_t targetBytes) {
    // The fixed seed gives the same document in each run, so timings of two runs cover the same
    // bytes.
    std::mt19937 rng(42);
    nlohmann::ordered_json doc;
    doc["USER"] = {{"STATUS", "ACTIVE"}, {"VIP", "TRUE"}, {"EXPIRE_D", "30"}, {"NAME", "بهار"}};
    doc["MAIN_CONFIG"] = {{"UPDATEWAIT", "5"}, {"DNS", "1.1.1.1,8.8.8.8"}, {"SOCKSPORT", "10808"}};
    doc["SERVERS"] = nlohmann::ordered_json::array();
    doc["PACKAGES"] = nlohmann::ordered_json::array();
    std::string config(1500, 'A');
    size_t size = 0;
    // Only the server entries count towards the size and the last one is added whole, so the
    // document comes out somewhat larger than targetBytes; a target of 0 leaves SERVERS empty.
    for (int id = 1; size < targetBytes; ++id) {
        // 1500 characters are 375 groups of four, so the text is valid Base64 without padding.
        for (char& c : config)
            c = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[rng() % 64];
        nlohmann::ordered_json server = {
            {"id", std::to_string(id)}, {"name", "Server " + std::to_string(id)},
            {"icon", "de.png"},         {"config", config},
            {"core", "xray"},           {"type", "free"},
            {"status", "active"},       {"traffic_type", "full"},
            {"catname", "Europe"},      {"subname", "Fast"}};
        size += server.dump().size();
        doc["SERVERS"].push_back(std::move(server));
    }
    return doc.dump();
}

struct Inputs {
    std::string document, coded, scrambled, cipherB64;
};

// Builds the texts for one size on first use and keeps them, since the library may call a
// benchmark function several times to settle its iteration count. Returned references stay valid
// because later insertions do not move a map's elements.
const Inputs& inputs(size_t megabytes) {
    static std::map<size_t, Inputs> cache;
    auto it = cache.find(megabytes);
    if (it != cache.end())
        return it->second;
    Inputs in;
    in.document = makeDocument(megabytes << 20);
    in.coded = Filter::encrypt(in.document, kDevice);
    in.scrambled = Filter::sharedEncrypt(in.document);
    // The raw floor decodes a Base64 text of the same cipher size.
    std::string cipher(in.document.size() / 16 * 16 + 16, '\x5a');
    // The cipher length is the next multiple of 16 above the document's: 100 bytes give 112, and
    // 96 also give 112, as a full block of padding would.
    in.cipherB64 = textcodec::base64Encode(cipher);
    return cache.emplace(megabytes, std::move(in)).first->second;
}

void rawFloor(benchmark::State& state) {
    const Inputs& in = inputs(static_cast<size_t>(state.range(0)));
    unsigned char key[32] = {1}, iv[16] = {2};
    for (auto _ : state) {
        auto cipher = textcodec::base64Decode(in.cipherB64);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
        // The input is filler rather than real ciphertext, so a padding check would fail. With
        // padding off, EVP_DecryptUpdate writes out the last block too and no final call is
        // needed.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        std::string out(cipher->size() + 16, '\0');
        int n = 0;
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                          reinterpret_cast<const unsigned char*>(cipher->data()),
                          static_cast<int>(cipher->size()));
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(out);
    }
    // Counts the plain document's bytes, as the other benchmarks do, so that the rates compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.document.size()));
}

void serviceDecode(benchmark::State& state) {
    const Inputs& in = inputs(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::string plain = Filter::decrypt(in.coded, kDevice);
        if (plain.size() != in.document.size())
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(plain);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.document.size()));
}

void serviceDecodeAndParse(benchmark::State& state) {
    const Inputs& in = inputs(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // parse throws on text that is not JSON, an empty one included, so a failed decode cannot
        // pass for a fast one.
        auto doc = nlohmann::ordered_json::parse(Filter::decrypt(in.coded, kDevice));
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.document.size()));
}

void storedDecodeAndParse(benchmark::State& state) {
    const Inputs& in = inputs(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Reads what Filter::sharedEncrypt made, a form that takes no device id.
        auto doc = nlohmann::ordered_json::parse(Filter::sharedDecrypt(in.scrambled));
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.document.size()));
}

}  // namespace

BENCHMARK(rawFloor)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(serviceDecode)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(serviceDecodeAndParse)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(storedDecodeAndParse)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
