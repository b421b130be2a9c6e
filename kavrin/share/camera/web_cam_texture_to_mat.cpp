/*
 * Converts camera pictures to OpenCV images and, when an output image is set, back into a texture
 * for display. Both steps compare the camera texture's update count with the one they last
 * handled, so the same picture is not converted again on every call. LateUpdate takes its picture
 * from GetMat, so both share one conversion.
 */
#include "kavrin/share/camera/web_cam_texture_to_mat.h"

#include <cstring>

#include "platform/engine/ui/raw_image.h"

namespace kavrin {

void WebCamTextureToMat::Start() {
    if (!m_texture) Initialize();
}

void WebCamTextureToMat::Initialize() {
    if (m_texture) m_texture->Stop();
    m_texture = platform::camera::WebCamTexture::Create(requestedDeviceName, requestedWidth, requestedHeight,
                                                        requestedFPS);
    m_texture->Play();
    // Emptying the image makes the next GetMat convert a picture of the new texture instead of
    // returning one of the old.
    m_mat.release();
    m_matVersion = 0;
}

void WebCamTextureToMat::Play() {
    if (m_texture) m_texture->Play();
}
void WebCamTextureToMat::Pause() {
    if (m_texture) m_texture->Pause();
}
void WebCamTextureToMat::Stop() {
    if (m_texture) m_texture->Stop();
    m_texture.reset();
}
bool WebCamTextureToMat::IsPlaying() const { return m_texture && m_texture->isPlaying(); }
bool WebCamTextureToMat::DidUpdateThisFrame() const { return m_texture && m_texture->didUpdateThisFrame(); }

const cv::Mat& WebCamTextureToMat::GetMat() {
    if (!m_texture || !m_texture->texels()) return m_mat;
    if (m_matVersion == m_texture->updateCount() && !m_mat.empty()) return m_mat;
    // Texels are packed RGBA (red in the lowest byte: R, G, B, A in memory),
    // bottom row first; OpenCV images run top row first.
    const cv::Mat bottomUp(m_texture->height(), m_texture->width(), CV_8UC4,
                           const_cast<uint32_t*>(m_texture->texels()));
    // bottomUp only wraps the camera texture's memory; the flip copies its rows in reverse order
    // into m_mat, which has its own pixels.
    cv::flip(bottomUp, m_mat, 0);
    m_matVersion = m_texture->updateCount();
    return m_mat;
}

void WebCamTextureToMat::LateUpdate() {
    if (!outputImage || !m_texture || !m_texture->texels()) return;
    if (m_shownVersion == m_texture->updateCount() && m_output) return;
    const cv::Mat& mat = GetMat();
    if (mat.empty()) return;
    if (!m_output || m_output->width() != mat.cols || m_output->height() != mat.rows)
        m_output = engine::Texture2D::Create(mat.cols, mat.rows, engine::TextureFormat::RGBA32);
    // This wraps the output texture's buffer, so the flip writes straight into it. Size and type
    // must match mat, since OpenCV would otherwise allocate a new buffer and leave the texture
    // untouched.
    cv::Mat bottomUp(mat.rows, mat.cols, CV_8UC4, m_output->rawData().data());
    cv::flip(mat, bottomUp, 0);
    m_output->Apply();
    m_shownVersion = m_texture->updateCount();
    if (outputImage->texture() != m_output) outputImage->SetTexture(m_output);
}

void WebCamTextureToMat::OnDestroy() { Stop(); }

}  // namespace kavrin
