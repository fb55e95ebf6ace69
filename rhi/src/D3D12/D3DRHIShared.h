// Pure conversions of the RHI's formats into DXGI formats, the view formats of a resource's own format,
// and the element size of formatted buffer views. A value outside a table is a broken invariant.
#pragma once

#ifndef _WIN32
#include <wsl/winadapter.h>
#endif
#include <dxgiformat.h>

#include <Velmar/VelmarRHI.h>

#include <cstdint>

namespace Velmar::RHI::APID3D12 {

DXGI_FORMAT ToDXGIFormat(TextureFormat format);
DXGI_FORMAT ToDXGIFormat(BufferViewFormat format);
// elementCount 1 to 4; three 16-bit components have no format.
DXGI_FORMAT ToDXGIFormat(InputElementFormat format, uint32_t elementCount);

// View formats of a texture created or registered with the format resourceFormat.
DXGI_FORMAT ToSRVFormat(DXGI_FORMAT resourceFormat);
DXGI_FORMAT ToUAVFormat(DXGI_FORMAT resourceFormat);
DXGI_FORMAT ToRTVFormat(DXGI_FORMAT resourceFormat);
DXGI_FORMAT ToDSVFormat(DXGI_FORMAT resourceFormat);

// Bytes per element of a formatted buffer view.
uint32_t GetDXGIFormatSize(DXGI_FORMAT format);

} // namespace Velmar::RHI::APID3D12
