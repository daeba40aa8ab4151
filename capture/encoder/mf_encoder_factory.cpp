/*
 * Adapts the encoder factory interface of the pipeline to the free selection functions by
 * unpacking an EncoderOpenRequest into their parameters, with codec 1 for H.265 and 0 otherwise.
 * The factory object holds no state.
 */
#include "capture/encoder/mf_encoder_factory.h"

#include "capture/encoder/encoder_selection.h"

namespace brindle {
namespace {

// Stands in when a request carries no list of failed encoders, because the selection functions
// take the list by reference.
const std::vector<std::string> kNoneTried;

class MfEncoderFactory final : public VideoEncoderFactory {
 public:
  std::unique_ptr<VideoEncoder> SelectEncoder(ID3D11Texture2D* nv12Texture, std::uint32_t vendorId,
                                              const EncoderOpenRequest& request, std::string* chosenName,
                                              std::string* error) override {
    // The namespace has to be spelled out, since the bare name would find this member first.
    return brindle::SelectEncoder(nv12Texture, vendorId, request.hevc ? 1 : 0, request.fps, request.bitrate,
                                  chosenName, request.tried ? *request.tried : kNoneTried, error, request.profile);
  }

  std::unique_ptr<VideoEncoder> CreateSoftwareEncoderFallback(int width, int height, const EncoderOpenRequest& request,
                                                              std::string* chosenName, std::string* error) override {
    return brindle::CreateSoftwareEncoderFallback(width, height, request.hevc ? 1 : 0, request.fps, request.bitrate,
                                                  chosenName, request.tried ? *request.tried : kNoneTried, error,
                                                  request.profile);
  }
};

}  // namespace

std::unique_ptr<VideoEncoderFactory> MakeMfEncoderFactory() { return std::make_unique<MfEncoderFactory>(); }

}  // namespace brindle
