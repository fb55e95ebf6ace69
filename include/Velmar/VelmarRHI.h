/* RHI records, enumerations, host callback tables and the Velmar_RHI_* exports. Plain C11; usable from C++.
 *
 * These layouts are a binary interface shared with hosts (x86-64: 8-byte pointers, little-endian):
 * every record's size and field offsets are pinned below. In C++ everything lives in Velmar::RHI
 * and enumerations are scoped; in C an enumeration is its fixed-width integer and its values are
 * named <Type>_<Value> (for example GFXAPI_Vulkan). */
#ifndef VELMAR_RHI_H
#define VELMAR_RHI_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#  include <stdbool.h>
#endif

#include <Velmar/VelmarCommon.h>
#include <Velmar/VelmarRHIOperations.h>

/* ---- Enumerations: (Type, Value, number) lists, so C and C++ share one definition. ---- */

#define VELMAR_RHI_GFXAPI_VALUES(X) X(GFXAPI, Null, 0) X(GFXAPI, D3D12, 2) X(GFXAPI, Vulkan, 4) X(GFXAPI, Auto, 64)
/* ResourceUsage values are distinct single bits, so usages combine into a set: ShaderResource |
   UnorderedAccess gives 8 | 16 = 24, and Has(24, UnorderedAccess) is true. DepthStencil at 512
   needs more than eight bits, so this enumeration is given 16 bits rather than 8. */
#define VELMAR_RHI_RESOURCE_USAGE_VALUES(X) \
    X(ResourceUsage, None, 0) X(ResourceUsage, VertexBuffer, 1) X(ResourceUsage, IndexBuffer, 2) \
    X(ResourceUsage, ConstantBuffer, 4) X(ResourceUsage, ShaderResource, 8) X(ResourceUsage, UnorderedAccess, 16) \
    X(ResourceUsage, Indirect, 32) X(ResourceUsage, CopySource, 64) X(ResourceUsage, CopyDest, 128) \
    X(ResourceUsage, RenderTarget, 256) X(ResourceUsage, DepthStencil, 512)
/* In this list and those below, a trailing Count is one past the last real value. For lists that
   start at 0, as here, it also equals the number of real values (three heap types, Default to
   Readback). */
#define VELMAR_RHI_RESOURCE_HEAP_TYPE_VALUES(X) \
    X(ResourceHeapType, Default, 0) X(ResourceHeapType, Upload, 1) X(ResourceHeapType, Readback, 2) \
    X(ResourceHeapType, Count, 3)
/* Count 3 bounds the values 0 to 2. Buffer is 0, so a zeroed field reads as a buffer. */
#define VELMAR_RHI_RESOURCE_TYPE_VALUES(X) \
    X(ResourceType, Buffer, 0) X(ResourceType, Texture2D, 1) X(ResourceType, Texture3D, 2) X(ResourceType, Count, 3)
#define VELMAR_RHI_TEXTURE_FORMAT_VALUES(X) \
    X(TextureFormat, None, 0) X(TextureFormat, RGBA8Unorm, 1) X(TextureFormat, RGBA16Float, 2) \
    X(TextureFormat, RGBA32Float, 3) X(TextureFormat, R16Float, 4) X(TextureFormat, R32Float, 5) \
    X(TextureFormat, D32FloatS8Uint, 6) X(TextureFormat, Count, 7)
/* Starts at 1, so a zeroed BufferViewType names no view. Count 3 is one past Structured, not the
   number of values, which is two. */
#define VELMAR_RHI_BUFFER_VIEW_TYPE_VALUES(X) \
    X(BufferViewType, Formatted, 1) X(BufferViewType, Structured, 2) X(BufferViewType, Count, 3)
/* Also starts at 1. Float16 is the format of the decompression output buffers with stride 0
   (formatted, 16-bit floats). Those with stride 4 are structured views of 32-bit words, which need
   no format. */
#define VELMAR_RHI_BUFFER_VIEW_FORMAT_VALUES(X) \
    X(BufferViewFormat, Uint32, 1) X(BufferViewFormat, Float16, 2) X(BufferViewFormat, Count, 3)
/* Buffer views come in a plain and a Formatted kind for both SRV and UAV. Count 10 bounds the
   values 0 to 9. */
#define VELMAR_RHI_DESCRIPTOR_TYPE_VALUES(X) \
    X(DescriptorType, CBV, 0) X(DescriptorType, BufferSRV, 1) X(DescriptorType, FormattedBufferSRV, 2) \
    X(DescriptorType, BufferUAV, 3) X(DescriptorType, FormattedBufferUAV, 4) X(DescriptorType, Texture2DSRV, 5) \
    X(DescriptorType, Texture2DUAV, 6) X(DescriptorType, Texture3DSRV, 7) X(DescriptorType, Texture3DUAV, 8) \
    X(DescriptorType, Sampler, 9) X(DescriptorType, Count, 10)
#define VELMAR_RHI_DESCRIPTOR_HEAP_TYPE_VALUES(X) \
    X(DescriptorHeapType, CBVSRVUAV, 0) X(DescriptorHeapType, RTV, 1) X(DescriptorHeapType, DSV, 2) \
    X(DescriptorHeapType, Sampler, 3) X(DescriptorHeapType, Count, 4)
#define VELMAR_RHI_SAMPLER_ADDRESS_MODE_VALUES(X) \
    X(SamplerAddressMode, Wrap, 0) X(SamplerAddressMode, Clamp, 1) X(SamplerAddressMode, Count, 2)
#define VELMAR_RHI_SAMPLER_FILTER_VALUES(X) \
    X(SamplerFilter, Point, 0) X(SamplerFilter, Linear, 1) X(SamplerFilter, Anisotropic, 2) X(SamplerFilter, Count, 3)
/* Zero is None, so an all-zero RasterizerDesc culls nothing. */
#define VELMAR_RHI_CULL_MODE_VALUES(X) X(CullMode, None, 0) X(CullMode, Back, 1) X(CullMode, Front, 2) X(CullMode, Count, 3)
#define VELMAR_RHI_COMPARISON_FUNC_VALUES(X) \
    X(ComparisonFunc, Less, 0) X(ComparisonFunc, LessEqual, 1) X(ComparisonFunc, Greater, 2) \
    X(ComparisonFunc, GreaterEqual, 3) X(ComparisonFunc, Equal, 4) X(ComparisonFunc, Always, 5) \
    X(ComparisonFunc, Count, 6)
/* TriangleList is the only topology, so a zeroed topology field already holds a valid value and
   Count is 1. */
#define VELMAR_RHI_PRIMITIVE_TOPOLOGY_VALUES(X) X(PrimitiveTopology, TriangleList, 0) X(PrimitiveTopology, Count, 1)
#define VELMAR_RHI_INPUT_ELEMENT_FORMAT_VALUES(X) \
    X(InputElementFormat, Float16, 0) X(InputElementFormat, Float32, 1) X(InputElementFormat, Uint16, 2) \
    X(InputElementFormat, Uint32, 3) X(InputElementFormat, Count, 4)
#define VELMAR_RHI_BLEND_FACTOR_VALUES(X) \
    X(BlendFactor, Zero, 0) X(BlendFactor, One, 1) X(BlendFactor, SrcColor, 2) X(BlendFactor, InvSrcColor, 3) \
    X(BlendFactor, SrcAlpha, 4) X(BlendFactor, InvSrcAlpha, 5) X(BlendFactor, DestColor, 6) \
    X(BlendFactor, InvDestColor, 7) X(BlendFactor, DestAlpha, 8) X(BlendFactor, InvDestAlpha, 9) \
    X(BlendFactor, SrcAlphaSat, 10) X(BlendFactor, Count, 11)
#define VELMAR_RHI_BLEND_OP_VALUES(X) \
    X(BlendOp, Add, 0) X(BlendOp, Subtract, 1) X(BlendOp, RevSubtract, 2) X(BlendOp, Min, 3) X(BlendOp, Max, 4) \
    X(BlendOp, Count, 5)
/* One bit per channel, with no Count or All value. All four channels are Red | Green | Blue |
   Alpha = 15, built in C++ with the operator| defined below and in C with a plain integer OR. */
#define VELMAR_RHI_COLOR_WRITE_MASK_VALUES(X) \
    X(ColorWriteMask, Red, 1) X(ColorWriteMask, Green, 2) X(ColorWriteMask, Blue, 4) X(ColorWriteMask, Alpha, 8)
#define VELMAR_RHI_QUERY_HEAP_TYPE_VALUES(X) X(QueryHeapType, Timestamp, 0) X(QueryHeapType, Count, 1)
#define VELMAR_RHI_QUERY_TYPE_VALUES(X) X(QueryType, Timestamp, 0) X(QueryType, Count, 1)
/* Feature values are plain codes 0 to 2, not bits, unlike ResourceUsage and ColorWriteMask. */
#define VELMAR_RHI_FEATURE_VALUES(X) \
    X(Feature, Timestamp, 0) X(Feature, TimestampCalibration, 1) X(Feature, UnifiedMemory, 2) X(Feature, Count, 3)

/* (Type, width, values) for every enumeration. */
#define VELMAR_RHI_ENUMERATIONS(E) \
    E(GFXAPI, uint8_t, VELMAR_RHI_GFXAPI_VALUES) \
    E(ResourceUsage, uint16_t, VELMAR_RHI_RESOURCE_USAGE_VALUES) \
    E(ResourceHeapType, uint8_t, VELMAR_RHI_RESOURCE_HEAP_TYPE_VALUES) \
    E(ResourceType, uint8_t, VELMAR_RHI_RESOURCE_TYPE_VALUES) \
    E(TextureFormat, uint8_t, VELMAR_RHI_TEXTURE_FORMAT_VALUES) \
    E(BufferViewType, uint32_t, VELMAR_RHI_BUFFER_VIEW_TYPE_VALUES) \
    E(BufferViewFormat, uint32_t, VELMAR_RHI_BUFFER_VIEW_FORMAT_VALUES) \
    E(DescriptorType, uint8_t, VELMAR_RHI_DESCRIPTOR_TYPE_VALUES) \
    E(DescriptorHeapType, uint8_t, VELMAR_RHI_DESCRIPTOR_HEAP_TYPE_VALUES) \
    E(SamplerAddressMode, uint8_t, VELMAR_RHI_SAMPLER_ADDRESS_MODE_VALUES) \
    E(SamplerFilter, uint8_t, VELMAR_RHI_SAMPLER_FILTER_VALUES) \
    E(CullMode, uint8_t, VELMAR_RHI_CULL_MODE_VALUES) \
    E(ComparisonFunc, uint8_t, VELMAR_RHI_COMPARISON_FUNC_VALUES) \
    E(PrimitiveTopology, uint8_t, VELMAR_RHI_PRIMITIVE_TOPOLOGY_VALUES) \
    E(InputElementFormat, uint8_t, VELMAR_RHI_INPUT_ELEMENT_FORMAT_VALUES) \
    E(BlendFactor, uint8_t, VELMAR_RHI_BLEND_FACTOR_VALUES) \
    E(BlendOp, uint8_t, VELMAR_RHI_BLEND_OP_VALUES) \
    E(ColorWriteMask, uint8_t, VELMAR_RHI_COLOR_WRITE_MASK_VALUES) \
    E(QueryHeapType, uint8_t, VELMAR_RHI_QUERY_HEAP_TYPE_VALUES) \
    E(QueryType, uint8_t, VELMAR_RHI_QUERY_TYPE_VALUES) \
    E(Feature, uint8_t, VELMAR_RHI_FEATURE_VALUES)

/* These twelve handles are only ever declared, never defined, here: hosts hold pointers to them
   and cannot see or depend on their layout. */
#define VELMAR_RHI_HANDLE_CLASSES(H) \
    H(Resource) H(Buffer) H(Texture2D) H(Texture3D) H(Sampler) H(DescriptorHeap) H(QueryHeap) H(Framebuffer) \
    H(ComputePSO) H(GraphicsPSO) H(RHIRuntime) H(RHIFactory)

/* Native objects of the host's device, declared as Vulkan and Direct3D 12 declare them (64-bit). */
struct VkInstance_T;
struct VkPhysicalDevice_T;
struct VkDevice_T;
struct VkCommandBuffer_T;
struct VkFence_T;
struct VkDeviceMemory_T;
struct VkBuffer_T;
struct VkImage_T;
/* The Direct3D 12 interfaces are declared as bare structs, so pointers to them can be passed
   without including any Direct3D header. */
struct ID3D12Device;
struct ID3D12GraphicsCommandList;
struct ID3D12Fence;
struct ID3D12CommandQueue;
struct ID3D12Resource;

#ifdef __cplusplus
#  include <type_traits>
/* Inside an enum class the enumerator is just Name, reached as Type::Name (GFXAPI::Vulkan), so
   equal names such as None or Count in different enumerations do not clash. */
#  define VELMAR_RHI_ENUMERATOR(Type, Name, Value) Name = Value,
/* The fixed underlying type Width makes each enumeration exactly the width pinned by the size
   assertions below. */
#  define VELMAR_RHI_DECLARE_ENUM(Type, Width, Values) enum class Type : Width { Values(VELMAR_RHI_ENUMERATOR) };
#  define VELMAR_RHI_DECLARE_HANDLE(Name) class Name;
namespace Velmar {
namespace RHI {
/* Expands every (Type, Width, Values) entry of VELMAR_RHI_ENUMERATIONS into one scoped
   enumeration. */
VELMAR_RHI_ENUMERATIONS(VELMAR_RHI_DECLARE_ENUM)
VELMAR_RHI_HANDLE_CLASSES(VELMAR_RHI_DECLARE_HANDLE)

/* Flag-set operators: OR and AND give a flag set, NOT is true when no bit is set, Has when any bit of flag is. */
#  define VELMAR_RHI_FLAG_OPERATORS(Type) \
    constexpr Type operator|(Type a, Type b) \
    { \
        return static_cast<Type>(static_cast<std::underlying_type_t<Type>>(a) | \
                                 static_cast<std::underlying_type_t<Type>>(b)); \
    } \
    constexpr Type operator&(Type a, Type b) \
    { \
        return static_cast<Type>(static_cast<std::underlying_type_t<Type>>(a) & \
                                 static_cast<std::underlying_type_t<Type>>(b)); \
    } \
    constexpr Type& operator|=(Type& a, Type b) { return a = a | b; } \
    constexpr Type& operator&=(Type& a, Type b) { return a = a & b; } \
    constexpr bool operator!(Type a) { return static_cast<std::underlying_type_t<Type>>(a) == 0; } \
    constexpr bool Has(Type set, Type flag) { return !!(set & flag); }
VELMAR_RHI_FLAG_OPERATORS(ResourceUsage)
VELMAR_RHI_FLAG_OPERATORS(ColorWriteMask)
} /* namespace RHI */
} /* namespace Velmar */
#  undef VELMAR_RHI_FLAG_OPERATORS
#  undef VELMAR_RHI_ENUMERATOR
#  undef VELMAR_RHI_DECLARE_ENUM
#  undef VELMAR_RHI_DECLARE_HANDLE
#else
/* C enumerators share one scope, so each is prefixed with its type: X(GFXAPI, Vulkan, 4) becomes
   GFXAPI_Vulkan = 4, and ResourceUsage_None and CullMode_None stay distinct. */
#  define VELMAR_RHI_ENUMERATOR(Type, Name, Value) Type##_##Name = Value,
/* In C the type is the integer typedef, not the enum. The anonymous enum only supplies the
   constants (which are ints), while the typedef fixes the width of every record field, such as one
   byte for a GFXAPI field. */
#  define VELMAR_RHI_DECLARE_ENUM(Type, Width, Values) typedef Width Type; enum { Values(VELMAR_RHI_ENUMERATOR) };
/* An incomplete struct typedef in C and an incomplete class in C++ give handle pointers the same
   representation on both sides of the boundary. */
#  define VELMAR_RHI_DECLARE_HANDLE(Name) typedef struct Name Name;
VELMAR_RHI_ENUMERATIONS(VELMAR_RHI_DECLARE_ENUM)
VELMAR_RHI_HANDLE_CLASSES(VELMAR_RHI_DECLARE_HANDLE)
#  undef VELMAR_RHI_ENUMERATOR
#  undef VELMAR_RHI_DECLARE_ENUM
#  undef VELMAR_RHI_DECLARE_HANDLE
#endif

/* ---- Records. The same text declares them in C and (inside Velmar::RHI) in C++. ---- */

#ifdef __cplusplus
namespace Velmar {
namespace RHI {
#endif

/* Descriptor layout. A set's size is its largest binding number plus one. */
typedef struct DescriptorBinding {
    /* The binding number; the set's size follows from the largest one: bindings 0, 2 and 5 give a
       set of six slots. */
    uint32_t binding;
    DescriptorType type;
    /* Explicit padding after the one-byte type fills the record to its pinned 8 bytes, so C and
       C++ hosts see the same bytes. */
    uint8_t padding[3];
} DescriptorBinding;

/* bindings points at bindingsCount DescriptorBinding records. */
typedef struct DescriptorSetDesc {
    uint64_t bindingsCount;
    const DescriptorBinding* bindings;
} DescriptorSetDesc;

/* One heap holds descriptorSetsCount sets, described by the array at descriptorSets. */
typedef struct DescriptorHeapDesc {
    uint64_t descriptorSetsCount;
    const DescriptorSetDesc* descriptorSets;
} DescriptorHeapDesc;

/* Names one slot: position offsetInSet inside set descriptorSet of heap. */
typedef struct DescriptorLocation {
    uint32_t descriptorSet;
    uint32_t offsetInSet;
    DescriptorHeap* heap;
} DescriptorLocation;

/* Travels by value in one 64-bit register. */
typedef struct BufferViewDesc {
    BufferViewType type;
    /* Both members are 4 bytes at offset 4, so the record stays 8 bytes, which is what lets it
       travel in one 64-bit register. */
    union {
        /* With stride 4 this is the view the structured decompression buffers use. */
        uint32_t structuredStride;  /* Structured: element size in bytes */
        BufferViewFormat format;    /* Formatted */
    };
} BufferViewDesc;

/* Pipelines. */
typedef struct ComputePSODesc {
    /* CS is the shader code, CSSize its length in bytes. */
    const void* CS;
    uint64_t CSSize;
    const char* entryPoint;
    /* The three 4-byte sizes end at byte 36. The 4 padding bytes that follow move
       descriptorSetsCount to its 8-byte-aligned offset of 40. */
    uint32_t threadGroupSize[3];
    uint8_t padding[4];
    uint64_t descriptorSetsCount;
    const DescriptorSetDesc* descriptorSets;
    const char* debugName;
} ComputePSODesc;

/* The flags are one-byte integers rather than bool, which keeps the record at 4 bytes and lets it
   sit at offset 48 of GraphicsPSODesc. */
typedef struct DepthStencilDesc {
    uint8_t depthTestEnable;
    uint8_t depthWriteEnable;
    ComparisonFunc depthComparison;
    TextureFormat depthStencilFormat;
} DepthStencilDesc;

/* Every field is one byte, so the record is 9 bytes with no padding, and an array of render
   targets steps 9 bytes per element. */
typedef struct RenderTargetDesc {
    TextureFormat format;
    uint8_t blendEnable;
    BlendFactor srcColorBlend;
    BlendFactor dstColorBlend;
    BlendOp colorBlendOp;
    BlendFactor srcAlphaBlend;
    BlendFactor dstAlphaBlend;
    BlendOp alphaBlendOp;
    /* A ColorWriteMask bit set; 15 enables all four channels. */
    ColorWriteMask writeMask;
} RenderTargetDesc;

typedef struct InputElementDesc {
    /* The pointer takes bytes 0 to 7, so location starts at 8. */
    const char* d3dSemanticName;
    uint32_t location;
    InputElementFormat format;
    /* Fills bytes 13 to 15 after the one-byte format so that elementCount lands on 16. */
    uint8_t padding[3];
    uint32_t elementCount;
    uint32_t offset;
} InputElementDesc;

/* The padding after the 32-bit count puts the inputElements pointer at offset 8. */
typedef struct InputLayoutDesc {
    uint32_t inputElementsCount;
    uint8_t padding[4];
    const InputElementDesc* inputElements;
} InputLayoutDesc;

/* The record is 3 bytes. Inside GraphicsPSODesc it occupies 96 to 98, and topology follows
   directly at 99. */
typedef struct RasterizerDesc {
    CullMode cullMode;
    uint8_t frontCounterClockwise;
    uint8_t wireframe;
} RasterizerDesc;

/* The record is 144 bytes. Each padding field fills the gap before the next 8-byte field (52 to
   55, 92 to 95 and 100 to 103), so every offset is pinned exactly. */
typedef struct GraphicsPSODesc {
    const void* VS;
    uint64_t VSSize;
    const char* vsEntryPoint;
    const void* PS;
    uint64_t PSSize;
    const char* psEntryPoint;
    DepthStencilDesc depthStencil;
    uint8_t padding0[4];
    uint64_t renderTargetsCount;
    const RenderTargetDesc* renderTargets;
    InputLayoutDesc inputLayout;
    uint32_t vertexStride;
    uint8_t padding1[4];
    RasterizerDesc rasterizer;
    PrimitiveTopology topology;
    uint8_t padding2[4];
    uint64_t descriptorSetsCount;
    const DescriptorSetDesc* descriptorSets;
    const char* PSODebugName;
    const char* VSDebugName;
    const char* PSDebugName;
} GraphicsPSODesc;

/* Commands. */
typedef struct DispatchDimensions {
    uint32_t groupCountX;
    uint32_t groupCountY;
    uint32_t groupCountZ;
} DispatchDimensions;

/* Binding lists shared by the dispatch and draw records: four count and array pairs after the
   heap, at offsets 0 to 64, so every one of those records has them at the same offsets. Arrays are
   of handle pointers the callee does not change. */
#define VELMAR_RHI_BINDING_MEMBERS \
    DescriptorHeap* heap; \
    uint64_t CBVsCount; \
    Buffer* const* CBVs; \
    uint64_t SRVsCount; \
    Resource* const* SRVs; \
    uint64_t UAVsCount; \
    Resource* const* UAVs; \
    uint64_t samplersCount; \
    Sampler* const* samplers;

/* The binding head ends at 72. pso takes 72 to 79, and dimensions fills 80 to 91 followed by 4
   padding bytes, which makes 96. */
typedef struct DispatchDesc {
    VELMAR_RHI_BINDING_MEMBERS
    ComputePSO* pso;
    DispatchDimensions dimensions;
    uint8_t padding[4];
} DispatchDesc;

/* The same 96 bytes as DispatchDesc, but the group counts are read from indirectArgumentsBuffer at
   a 32-bit byte offset. */
typedef struct DispatchIndirectDesc {
    VELMAR_RHI_BINDING_MEMBERS
    ComputePSO* pso;
    Buffer* indirectArgumentsBuffer;
    uint32_t indirectArgumentsOffset;
    uint8_t padding[4];
} DispatchIndirectDesc;

/* Three 32-bit group counts, the same 12-byte shape as DispatchDimensions. */
typedef struct DispatchIndirectParams {
    uint32_t groupCountX;
    uint32_t groupCountY;
    uint32_t groupCountZ;
} DispatchIndirectParams;

typedef struct Viewport {
    float x;
    float y;
    float width;
    float height;
} Viewport;

/* The one-byte flag is padded to 4 so that color begins at a float-aligned offset of 4. Four
   floats then make 20 bytes. */
typedef struct RenderTargetClearValue {
    uint8_t clear;
    uint8_t padding[3];
    float color[4];
} RenderTargetClearValue;

/* clearStencil and stencil sit at 8 and 9. Six padding bytes round the record to 16 so it ends on
   an 8-byte boundary inside the draw records. */
typedef struct DepthStencilClearValue {
    uint8_t clearDepth;
    uint8_t padding0[3];
    float depth;
    uint8_t clearStencil;
    uint8_t stencil;
    uint8_t padding1[6];
} DepthStencilClearValue;

/* Shared head of the four draw records, up to and including the depth-stencil clear values. */
#define VELMAR_RHI_DRAW_MEMBERS \
    VELMAR_RHI_BINDING_MEMBERS \
    GraphicsPSO* pso; \
    Viewport viewport; \
    uint64_t vertexBuffersCount; \
    Buffer* const* vertexBuffers; \
    const uint32_t* vertexStrides; \
    const void* reserved0; \
    Framebuffer* framebuffer; \
    uint64_t rtClearValuesCount; \
    const RenderTargetClearValue* rtClearValues; \
    DepthStencilClearValue dsClearValues;

/* The shared draw head ends at 168, since dsClearValues runs from 152 to 167. The three 64-bit
   draw counts fill 168 to 191. */
typedef struct DrawInstancedDesc {
    VELMAR_RHI_DRAW_MEMBERS
    uint64_t vertexCountPerInstance;
    uint64_t instanceCount;
    uint64_t startVertexLocation;
} DrawInstancedDesc;

/* Here indexBuffer comes right after the shared head at 168, unlike the indexed indirect record,
   where it comes last at 184. */
typedef struct DrawIndexedInstancedDesc {
    VELMAR_RHI_DRAW_MEMBERS
    Buffer* indexBuffer;
    uint64_t reserved1;
    uint64_t indexCountPerInstance;
    uint64_t instanceCount;
    uint64_t startIndexLocation;
    /* Only the low 32 bits are read as a signed value, so a low word of 0xFFFFFFFF means -1. */
    uint64_t baseVertexLocation; /* signed in its low 32 bits */
} DrawIndexedInstancedDesc;

/* Its arguments come from indirectArgumentsBuffer at a 32-bit offset. The padding rounds the
   record to 184 bytes. */
typedef struct DrawInstancedIndirectDesc {
    VELMAR_RHI_DRAW_MEMBERS
    Buffer* indirectArgumentsBuffer;
    uint32_t indirectArgumentsOffset;
    uint8_t padding[4];
} DrawInstancedIndirectDesc;

/* The index buffer is placed after the indirect arguments, at 184, which makes 192 bytes. */
typedef struct DrawIndexedInstancedIndirectDesc {
    VELMAR_RHI_DRAW_MEMBERS
    Buffer* indirectArgumentsBuffer;
    uint32_t indirectArgumentsOffset;
    uint8_t padding[4];
    Buffer* indexBuffer;
} DrawIndexedInstancedIndirectDesc;

/* dataSize bytes at data. rowPitch is a byte stride between rows, and the three dimensions give
   the extent of the upload. */
typedef struct UploadData {
    const void* data;
    uint32_t dataSize;
    uint32_t rowPitch;
    uint32_t dimensionX;
    uint32_t dimensionY;
    uint32_t dimensionZ;
    /* Rounds the record from 28 to 32 bytes. */
    uint8_t padding[4];
} UploadData;

/* Queries and timing. */
typedef struct QueryDesc {
    QueryType type;
} QueryDesc;

typedef struct TimestampQueryResult {
    uint64_t timestamp;
} TimestampQueryResult;

/* Returned by value; all zero where the feature is missing. */
typedef struct TimestampCalibrationInfo {
    uint64_t cpuTimestamp;
    uint64_t gpuTimestamp;
    uint64_t cpuTimestampFrequency;
} TimestampCalibrationInfo;

/* What a Vulkan GFX core reports for a host buffer or image. */
typedef struct VulkanBufferInfo {
    /* The pointer and the 64-bit fields that follow are laid out so that memoryPropertyFlags and
       memoryTypeIndex pack into bytes 32 to 39 before buffer at 40. */
    struct VkDeviceMemory_T* memory;
    uint64_t memoryOffset;
    uint64_t memorySize;
    void* mappedData;
    /* Kept as plain 32-bit integers, so declaring the record needs no Vulkan header. */
    uint32_t memoryPropertyFlags;
    uint32_t memoryTypeIndex;
    struct VkBuffer_T* buffer;
    uint64_t size;
    /* Rounds the record to its pinned 64 bytes. */
    uint64_t reserved;
} VulkanBufferInfo;

typedef struct VulkanExtent3D {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
} VulkanExtent3D;

typedef struct VulkanTextureInfo {
    struct VkDeviceMemory_T* memory;
    uint64_t memoryOffset;
    uint64_t memorySize;
    void* mappedData;
    uint32_t memoryPropertyFlags;
    uint32_t memoryTypeIndex;
    struct VkImage_T* image;
    /* From layout to mipLevels, every field is a plain 32-bit integer, with extent as three of
       them at 64, so the record ends at 96 with no padding and needs no Vulkan types. */
    uint32_t layout;
    uint32_t aspectMask;
    uint32_t usage;
    uint32_t format;
    VulkanExtent3D extent;
    uint32_t tiling;
    uint32_t imageType;
    uint32_t samples;
    uint32_t arrayLayers;
    uint32_t mipLevels;
} VulkanTextureInfo;

/* Resource states of one recording, handed to a Direct3D 12 core's StopRecording. */
typedef struct D3D12ResourceStateRecord {
    /* The two states are plain 32-bit integers, and the resource pointer follows at 8, making 16
       bytes. */
    uint32_t initialState;
    uint32_t finalState;
    struct ID3D12Resource* resource;
} D3D12ResourceStateRecord;

/* ---- Host callback tables: user_data, then one entry per operation in operation order. ---- */

/* RHIRuntimeVT: entry k (byte offset 8 k) is runtime operation k; every callback gets user_data first. */
#define VRHI_P(T, n) T n
/* Marks a parameter passed by reference as a const pointer. */
#define VRHI_R(T, n) const T* n
/* An operation with no parameters becomes a field named by its Suffix, and the callback receives
   only user_data. */
#define VELMAR_RHI_VT_ENTRY0(num, Name, Suffix, Ret) Ret (VELMAR_CALL* Suffix)(void* user_data);
/* The operation's parenthesised parameter list is placed after user_data, so every callback
   receives user_data first. */
#define VELMAR_RHI_VT_ENTRYN(num, Name, Suffix, Ret, params) \
    Ret (VELMAR_CALL* Suffix)(void* user_data, VELMAR_RHI_UNPAREN params);
/* user_data takes slot 0 and operation k takes slot k at byte 8k. The pinned 480 bytes are 60
   slots, so the last operation, StopFrameCapture, sits at 472. */
typedef struct RHIRuntimeVT {
    void* user_data;
    VELMAR_RHI_RUNTIME_OPERATIONS(VELMAR_RHI_VT_ENTRY0, VELMAR_RHI_VT_ENTRYN)
} RHIRuntimeVT;
#undef VELMAR_RHI_VT_ENTRY0
#undef VELMAR_RHI_VT_ENTRYN
#undef VRHI_P
#undef VRHI_R

/* A generic function pointer type, as GetInstanceProcAddr returns. The caller converts it to the
   real signature of the function it asked for. */
typedef void (VELMAR_CALL* VelmarVkVoidFunction)(void);

/* The record is 104 bytes, which is user_data plus twelve callbacks. GetGFXAPI sits at 8, the same
   offset as in GFXCoreVTHead. */
typedef struct VulkanGFXCoreVT {
    void* user_data;
    GFXAPI (VELMAR_CALL* GetGFXAPI)(void* user_data);
    struct VkInstance_T* (VELMAR_CALL* GetInstance)(void* user_data);
    struct VkDevice_T* (VELMAR_CALL* GetDevice)(void* user_data);
    struct VkPhysicalDevice_T* (VELMAR_CALL* GetPhysicalDevice)(void* user_data);
    struct VkCommandBuffer_T* (VELMAR_CALL* GetCommandBuffer)(void* user_data);
    VelmarVkVoidFunction (VELMAR_CALL* GetInstanceProcAddr)(void* user_data, const char* name);
    /* Current and completed fence values are read separately, so the two can be compared. */
    uint64_t (VELMAR_CALL* GetCurrentFenceValue)(void* user_data);
    uint64_t (VELMAR_CALL* GetCompletedFenceValue)(void* user_data);
    /* resourceHandle is the host's 64-bit handle for the resource, and the answer is written into
       *info. */
    ReturnCode (VELMAR_CALL* GetBufferInfo)(void* user_data, uint64_t resourceHandle, VulkanBufferInfo* info);
    ReturnCode (VELMAR_CALL* GetTextureInfo)(void* user_data, uint64_t resourceHandle, uint32_t layout,
                                             VulkanTextureInfo* info);
    /* StartRecording and StopRecording bracket one recording. StopRecording hands back a fence
       through its out parameter. */
    ReturnCode (VELMAR_CALL* StartRecording)(void* user_data);
    ReturnCode (VELMAR_CALL* StopRecording)(void* user_data, struct VkFence_T** fence);
} VulkanGFXCoreVT;

/* The record is 96 bytes, which is user_data plus eleven callbacks. GetGFXAPI again sits at 8. */
typedef struct D3D12GFXCoreVT {
    void* user_data;
    GFXAPI (VELMAR_CALL* GetGFXAPI)(void* user_data);
    struct ID3D12Device* (VELMAR_CALL* GetDevice)(void* user_data);
    struct ID3D12GraphicsCommandList* (VELMAR_CALL* GetCommandList)(void* user_data);
    struct ID3D12Fence* (VELMAR_CALL* GetFence)(void* user_data);
    uint64_t (VELMAR_CALL* GetCurrentFenceValue)(void* user_data);
    struct ID3D12CommandQueue* (VELMAR_CALL* GetCommandQueue)(void* user_data);
    ReturnCode (VELMAR_CALL* GetBufferResource)(void* user_data, uint64_t resourceHandle,
                                                struct ID3D12Resource** resource);
    ReturnCode (VELMAR_CALL* GetTexture2DResource)(void* user_data, uint64_t resourceHandle,
                                                   struct ID3D12Resource** resource);
    ReturnCode (VELMAR_CALL* GetTexture3DResource)(void* user_data, uint64_t resourceHandle,
                                                   struct ID3D12Resource** resource);
    ReturnCode (VELMAR_CALL* StartRecording)(void* user_data);
    /* Receives recordsCount state records of the recording that is ending, and may hand back a
       completion event through *completionEvent. */
    ReturnCode (VELMAR_CALL* StopRecording)(void* user_data, uint64_t recordsCount,
                                            const D3D12ResourceStateRecord* records, void** completionEvent);
} D3D12GFXCoreVT;

/* Only the entry that every GFX core table shares, at the same offset: a table of unknown kind is asked
   for its API first. */
typedef struct GFXCoreVTHead {
    /* user_data at 0 and GetGFXAPI at 8 match both full tables, as the field assertions for each
       table check. */
    void* user_data;
    /* Calling this through the head is how a table passed as const void* to UseGFXCore tells its
       kind before it is read as either full table. */
    GFXAPI (VELMAR_CALL* GetGFXAPI)(void* user_data);
} GFXCoreVTHead;

/* ---- Pinned layouts. ---- */
#define VELMAR_RHI_LAYOUT(Type, size) VELMAR_STATIC_ASSERT(sizeof(Type) == (size), #Type " size")
/* Each field assertion names the type and field in its message, so a layout change shows exactly
   which offset moved. */
#define VELMAR_RHI_FIELD(Type, field, offset) \
    VELMAR_STATIC_ASSERT(offsetof(Type, field) == (offset), #Type "." #field " offset")

/* These width checks hold in both languages: in C they measure the integer typedef, and in C++ the
   enum's underlying type. */
VELMAR_STATIC_ASSERT(sizeof(GFXAPI) == 1, "GFXAPI width");
VELMAR_STATIC_ASSERT(sizeof(ResourceUsage) == 2, "ResourceUsage width");
VELMAR_STATIC_ASSERT(sizeof(ResourceHeapType) == 1, "ResourceHeapType width");
VELMAR_STATIC_ASSERT(sizeof(ResourceType) == 1, "ResourceType width");
VELMAR_STATIC_ASSERT(sizeof(TextureFormat) == 1, "TextureFormat width");
VELMAR_STATIC_ASSERT(sizeof(BufferViewType) == 4, "BufferViewType width");
VELMAR_STATIC_ASSERT(sizeof(BufferViewFormat) == 4, "BufferViewFormat width");
VELMAR_STATIC_ASSERT(sizeof(DescriptorType) == 1, "DescriptorType width");
VELMAR_STATIC_ASSERT(sizeof(DescriptorHeapType) == 1, "DescriptorHeapType width");
VELMAR_STATIC_ASSERT(sizeof(SamplerAddressMode) == 1, "SamplerAddressMode width");
VELMAR_STATIC_ASSERT(sizeof(SamplerFilter) == 1, "SamplerFilter width");
VELMAR_STATIC_ASSERT(sizeof(CullMode) == 1, "CullMode width");
VELMAR_STATIC_ASSERT(sizeof(ComparisonFunc) == 1, "ComparisonFunc width");
VELMAR_STATIC_ASSERT(sizeof(PrimitiveTopology) == 1, "PrimitiveTopology width");
VELMAR_STATIC_ASSERT(sizeof(InputElementFormat) == 1, "InputElementFormat width");
VELMAR_STATIC_ASSERT(sizeof(BlendFactor) == 1, "BlendFactor width");
VELMAR_STATIC_ASSERT(sizeof(BlendOp) == 1, "BlendOp width");
VELMAR_STATIC_ASSERT(sizeof(ColorWriteMask) == 1, "ColorWriteMask width");
VELMAR_STATIC_ASSERT(sizeof(QueryHeapType) == 1, "QueryHeapType width");
VELMAR_STATIC_ASSERT(sizeof(QueryType) == 1, "QueryType width");
VELMAR_STATIC_ASSERT(sizeof(Feature) == 1, "Feature width");
/* The boundary is given a one-byte bool; in C this comes from stdbool.h. */
VELMAR_STATIC_ASSERT(sizeof(bool) == 1, "bool is one byte at the boundary");

/* The record sizes and offsets below are the binary contract on x86-64. Changing a field's type or
   order must keep these numbers, or hosts built against them read the wrong bytes. */
VELMAR_RHI_LAYOUT(DescriptorBinding, 8);
VELMAR_RHI_FIELD(DescriptorBinding, binding, 0);
VELMAR_RHI_FIELD(DescriptorBinding, type, 4);
VELMAR_RHI_LAYOUT(DescriptorSetDesc, 16);
VELMAR_RHI_FIELD(DescriptorSetDesc, bindingsCount, 0);
VELMAR_RHI_FIELD(DescriptorSetDesc, bindings, 8);
VELMAR_RHI_LAYOUT(DescriptorHeapDesc, 16);
VELMAR_RHI_FIELD(DescriptorHeapDesc, descriptorSetsCount, 0);
VELMAR_RHI_FIELD(DescriptorHeapDesc, descriptorSets, 8);
VELMAR_RHI_LAYOUT(DescriptorLocation, 16);
VELMAR_RHI_FIELD(DescriptorLocation, descriptorSet, 0);
VELMAR_RHI_FIELD(DescriptorLocation, offsetInSet, 4);
VELMAR_RHI_FIELD(DescriptorLocation, heap, 8);
VELMAR_RHI_LAYOUT(BufferViewDesc, 8);
VELMAR_RHI_FIELD(BufferViewDesc, type, 0);
/* Both union members share offset 4. */
VELMAR_RHI_FIELD(BufferViewDesc, structuredStride, 4);
VELMAR_RHI_FIELD(BufferViewDesc, format, 4);

VELMAR_RHI_LAYOUT(ComputePSODesc, 64);
VELMAR_RHI_FIELD(ComputePSODesc, CS, 0);
VELMAR_RHI_FIELD(ComputePSODesc, CSSize, 8);
VELMAR_RHI_FIELD(ComputePSODesc, entryPoint, 16);
VELMAR_RHI_FIELD(ComputePSODesc, threadGroupSize, 24);
VELMAR_RHI_FIELD(ComputePSODesc, descriptorSetsCount, 40);
VELMAR_RHI_FIELD(ComputePSODesc, descriptorSets, 48);
VELMAR_RHI_FIELD(ComputePSODesc, debugName, 56);

VELMAR_RHI_LAYOUT(DepthStencilDesc, 4);
VELMAR_RHI_FIELD(DepthStencilDesc, depthWriteEnable, 1);
VELMAR_RHI_FIELD(DepthStencilDesc, depthComparison, 2);
VELMAR_RHI_FIELD(DepthStencilDesc, depthStencilFormat, 3);
/* Nine bytes, with no padding allowed. */
VELMAR_RHI_LAYOUT(RenderTargetDesc, 9);
VELMAR_RHI_FIELD(RenderTargetDesc, blendEnable, 1);
VELMAR_RHI_FIELD(RenderTargetDesc, srcColorBlend, 2);
VELMAR_RHI_FIELD(RenderTargetDesc, dstColorBlend, 3);
VELMAR_RHI_FIELD(RenderTargetDesc, colorBlendOp, 4);
VELMAR_RHI_FIELD(RenderTargetDesc, srcAlphaBlend, 5);
VELMAR_RHI_FIELD(RenderTargetDesc, dstAlphaBlend, 6);
VELMAR_RHI_FIELD(RenderTargetDesc, alphaBlendOp, 7);
VELMAR_RHI_FIELD(RenderTargetDesc, writeMask, 8);
VELMAR_RHI_LAYOUT(InputElementDesc, 24);
VELMAR_RHI_FIELD(InputElementDesc, location, 8);
VELMAR_RHI_FIELD(InputElementDesc, format, 12);
VELMAR_RHI_FIELD(InputElementDesc, elementCount, 16);
VELMAR_RHI_FIELD(InputElementDesc, offset, 20);
VELMAR_RHI_LAYOUT(InputLayoutDesc, 16);
VELMAR_RHI_FIELD(InputLayoutDesc, inputElements, 8);
VELMAR_RHI_LAYOUT(RasterizerDesc, 3);

/* Offsets 48 to 103 mix 4-, 3-, 1- and padding fields. These assertions check each of them so that
   no implicit padding creeps in. */
VELMAR_RHI_LAYOUT(GraphicsPSODesc, 144);
VELMAR_RHI_FIELD(GraphicsPSODesc, VS, 0);
VELMAR_RHI_FIELD(GraphicsPSODesc, VSSize, 8);
VELMAR_RHI_FIELD(GraphicsPSODesc, vsEntryPoint, 16);
VELMAR_RHI_FIELD(GraphicsPSODesc, PS, 24);
VELMAR_RHI_FIELD(GraphicsPSODesc, PSSize, 32);
VELMAR_RHI_FIELD(GraphicsPSODesc, psEntryPoint, 40);
VELMAR_RHI_FIELD(GraphicsPSODesc, depthStencil, 48);
VELMAR_RHI_FIELD(GraphicsPSODesc, padding0, 52);
VELMAR_RHI_FIELD(GraphicsPSODesc, renderTargetsCount, 56);
VELMAR_RHI_FIELD(GraphicsPSODesc, renderTargets, 64);
VELMAR_RHI_FIELD(GraphicsPSODesc, inputLayout, 72);
VELMAR_RHI_FIELD(GraphicsPSODesc, vertexStride, 88);
VELMAR_RHI_FIELD(GraphicsPSODesc, padding1, 92);
VELMAR_RHI_FIELD(GraphicsPSODesc, rasterizer, 96);
VELMAR_RHI_FIELD(GraphicsPSODesc, topology, 99);
VELMAR_RHI_FIELD(GraphicsPSODesc, padding2, 100);
VELMAR_RHI_FIELD(GraphicsPSODesc, descriptorSetsCount, 104);
VELMAR_RHI_FIELD(GraphicsPSODesc, descriptorSets, 112);
VELMAR_RHI_FIELD(GraphicsPSODesc, PSODebugName, 120);
VELMAR_RHI_FIELD(GraphicsPSODesc, VSDebugName, 128);
VELMAR_RHI_FIELD(GraphicsPSODesc, PSDebugName, 136);

VELMAR_RHI_LAYOUT(DispatchDimensions, 12);
/* Both dispatch records are 96 bytes and keep pso at 72 after the shared binding head. */
VELMAR_RHI_LAYOUT(DispatchDesc, 96);
VELMAR_RHI_FIELD(DispatchDesc, heap, 0);
VELMAR_RHI_FIELD(DispatchDesc, CBVsCount, 8);
VELMAR_RHI_FIELD(DispatchDesc, CBVs, 16);
VELMAR_RHI_FIELD(DispatchDesc, SRVsCount, 24);
VELMAR_RHI_FIELD(DispatchDesc, SRVs, 32);
VELMAR_RHI_FIELD(DispatchDesc, UAVsCount, 40);
VELMAR_RHI_FIELD(DispatchDesc, UAVs, 48);
VELMAR_RHI_FIELD(DispatchDesc, samplersCount, 56);
VELMAR_RHI_FIELD(DispatchDesc, samplers, 64);
VELMAR_RHI_FIELD(DispatchDesc, pso, 72);
VELMAR_RHI_FIELD(DispatchDesc, dimensions, 80);
VELMAR_RHI_LAYOUT(DispatchIndirectDesc, 96);
VELMAR_RHI_FIELD(DispatchIndirectDesc, pso, 72);
VELMAR_RHI_FIELD(DispatchIndirectDesc, indirectArgumentsBuffer, 80);
VELMAR_RHI_FIELD(DispatchIndirectDesc, indirectArgumentsOffset, 88);
VELMAR_RHI_LAYOUT(DispatchIndirectParams, 12);

VELMAR_RHI_LAYOUT(Viewport, 16);
VELMAR_RHI_LAYOUT(RenderTargetClearValue, 20);
VELMAR_RHI_FIELD(RenderTargetClearValue, color, 4);
VELMAR_RHI_LAYOUT(DepthStencilClearValue, 16);
VELMAR_RHI_FIELD(DepthStencilClearValue, depth, 4);
VELMAR_RHI_FIELD(DepthStencilClearValue, clearStencil, 8);
VELMAR_RHI_FIELD(DepthStencilClearValue, stencil, 9);

/* The four draw records share every offset up to 168. Only the fields after the head differ. */
VELMAR_RHI_LAYOUT(DrawInstancedDesc, 192);
VELMAR_RHI_FIELD(DrawInstancedDesc, pso, 72);
VELMAR_RHI_FIELD(DrawInstancedDesc, viewport, 80);
VELMAR_RHI_FIELD(DrawInstancedDesc, vertexBuffersCount, 96);
VELMAR_RHI_FIELD(DrawInstancedDesc, vertexBuffers, 104);
VELMAR_RHI_FIELD(DrawInstancedDesc, vertexStrides, 112);
VELMAR_RHI_FIELD(DrawInstancedDesc, reserved0, 120);
VELMAR_RHI_FIELD(DrawInstancedDesc, framebuffer, 128);
VELMAR_RHI_FIELD(DrawInstancedDesc, rtClearValuesCount, 136);
VELMAR_RHI_FIELD(DrawInstancedDesc, rtClearValues, 144);
VELMAR_RHI_FIELD(DrawInstancedDesc, dsClearValues, 152);
VELMAR_RHI_FIELD(DrawInstancedDesc, vertexCountPerInstance, 168);
VELMAR_RHI_FIELD(DrawInstancedDesc, instanceCount, 176);
VELMAR_RHI_FIELD(DrawInstancedDesc, startVertexLocation, 184);
/* 216 bytes: indexBuffer at 168, then five 64-bit fields up to 215. */
VELMAR_RHI_LAYOUT(DrawIndexedInstancedDesc, 216);
VELMAR_RHI_FIELD(DrawIndexedInstancedDesc, indexBuffer, 168);
VELMAR_RHI_FIELD(DrawIndexedInstancedDesc, reserved1, 176);
VELMAR_RHI_FIELD(DrawIndexedInstancedDesc, indexCountPerInstance, 184);
VELMAR_RHI_FIELD(DrawIndexedInstancedDesc, instanceCount, 192);
VELMAR_RHI_FIELD(DrawIndexedInstancedDesc, startIndexLocation, 200);
VELMAR_RHI_FIELD(DrawIndexedInstancedDesc, baseVertexLocation, 208);
VELMAR_RHI_LAYOUT(DrawInstancedIndirectDesc, 184);
VELMAR_RHI_FIELD(DrawInstancedIndirectDesc, indirectArgumentsBuffer, 168);
VELMAR_RHI_FIELD(DrawInstancedIndirectDesc, indirectArgumentsOffset, 176);
VELMAR_RHI_LAYOUT(DrawIndexedInstancedIndirectDesc, 192);
VELMAR_RHI_FIELD(DrawIndexedInstancedIndirectDesc, indirectArgumentsBuffer, 168);
VELMAR_RHI_FIELD(DrawIndexedInstancedIndirectDesc, indirectArgumentsOffset, 176);
VELMAR_RHI_FIELD(DrawIndexedInstancedIndirectDesc, indexBuffer, 184);

VELMAR_RHI_LAYOUT(UploadData, 32);
VELMAR_RHI_FIELD(UploadData, dataSize, 8);
VELMAR_RHI_FIELD(UploadData, rowPitch, 12);
VELMAR_RHI_FIELD(UploadData, dimensionX, 16);
VELMAR_RHI_FIELD(UploadData, dimensionY, 20);
VELMAR_RHI_FIELD(UploadData, dimensionZ, 24);
VELMAR_RHI_LAYOUT(QueryDesc, 1);
VELMAR_RHI_LAYOUT(TimestampQueryResult, 8);
VELMAR_RHI_LAYOUT(TimestampCalibrationInfo, 24);
VELMAR_RHI_FIELD(TimestampCalibrationInfo, gpuTimestamp, 8);
VELMAR_RHI_FIELD(TimestampCalibrationInfo, cpuTimestampFrequency, 16);

/* The 64-byte layout must match what a Vulkan GFX core fills in through GetBufferInfo. */
VELMAR_RHI_LAYOUT(VulkanBufferInfo, 64);
VELMAR_RHI_FIELD(VulkanBufferInfo, memoryOffset, 8);
VELMAR_RHI_FIELD(VulkanBufferInfo, memorySize, 16);
VELMAR_RHI_FIELD(VulkanBufferInfo, mappedData, 24);
VELMAR_RHI_FIELD(VulkanBufferInfo, memoryPropertyFlags, 32);
VELMAR_RHI_FIELD(VulkanBufferInfo, memoryTypeIndex, 36);
VELMAR_RHI_FIELD(VulkanBufferInfo, buffer, 40);
VELMAR_RHI_FIELD(VulkanBufferInfo, size, 48);
VELMAR_RHI_FIELD(VulkanBufferInfo, reserved, 56);
VELMAR_RHI_LAYOUT(VulkanTextureInfo, 96);
VELMAR_RHI_FIELD(VulkanTextureInfo, image, 40);
VELMAR_RHI_FIELD(VulkanTextureInfo, layout, 48);
VELMAR_RHI_FIELD(VulkanTextureInfo, aspectMask, 52);
VELMAR_RHI_FIELD(VulkanTextureInfo, usage, 56);
VELMAR_RHI_FIELD(VulkanTextureInfo, format, 60);
VELMAR_RHI_FIELD(VulkanTextureInfo, extent, 64);
VELMAR_RHI_FIELD(VulkanTextureInfo, tiling, 76);
VELMAR_RHI_FIELD(VulkanTextureInfo, imageType, 80);
VELMAR_RHI_FIELD(VulkanTextureInfo, samples, 84);
VELMAR_RHI_FIELD(VulkanTextureInfo, arrayLayers, 88);
VELMAR_RHI_FIELD(VulkanTextureInfo, mipLevels, 92);
VELMAR_RHI_LAYOUT(D3D12ResourceStateRecord, 16);
VELMAR_RHI_FIELD(D3D12ResourceStateRecord, finalState, 4);
VELMAR_RHI_FIELD(D3D12ResourceStateRecord, resource, 8);

/* A 480-byte table is what UseRHI of the decompression factory copies. These offsets fix operation
   numbers: Initialize 1, Release 2, InitializeSRV_B 29, InitializeUAV_T3D 34, StopRecording 37,
   GetTimestampCalibration 54 and StopFrameCapture 59. */
VELMAR_RHI_LAYOUT(RHIRuntimeVT, 480);
VELMAR_RHI_FIELD(RHIRuntimeVT, Initialize, 8);
VELMAR_RHI_FIELD(RHIRuntimeVT, Release, 16);
VELMAR_RHI_FIELD(RHIRuntimeVT, InitializeSRV_B, 8 * 29);
VELMAR_RHI_FIELD(RHIRuntimeVT, InitializeUAV_T3D, 8 * 34);
VELMAR_RHI_FIELD(RHIRuntimeVT, StopRecording, 8 * 37);
VELMAR_RHI_FIELD(RHIRuntimeVT, GetTimestampCalibration, 8 * 54);
VELMAR_RHI_FIELD(RHIRuntimeVT, StopFrameCapture, 8 * 59);
/* 104 and 96 bytes: the Vulkan table has one callback more than the Direct3D 12 table, and both
   StopRecording entries are last. */
VELMAR_RHI_LAYOUT(VulkanGFXCoreVT, 104);
VELMAR_RHI_FIELD(VulkanGFXCoreVT, GetGFXAPI, 8);
VELMAR_RHI_FIELD(VulkanGFXCoreVT, StopRecording, 96);
VELMAR_RHI_LAYOUT(D3D12GFXCoreVT, 96);
VELMAR_RHI_FIELD(D3D12GFXCoreVT, GetGFXAPI, 8);
VELMAR_RHI_FIELD(D3D12GFXCoreVT, StopRecording, 88);
/* The head is only the first 16 bytes common to both tables. */
VELMAR_RHI_LAYOUT(GFXCoreVTHead, 16);

#undef VELMAR_RHI_LAYOUT
#undef VELMAR_RHI_FIELD

/* ---- Exports. ---- */

/* Version of the RHI exports: 2.1.5.0. */
#define VELMAR_RHI_VERSION_MAJOR 2
#define VELMAR_RHI_VERSION_MINOR 1
#define VELMAR_RHI_VERSION_PATCH 5
#define VELMAR_RHI_VERSION_BUILD 0

#ifdef __cplusplus
extern "C" {
#endif

/* Threads: calls on one factory or runtime are made one at a time; different factories may be used on
   different threads at once. Runtimes on the standalone Vulkan device (Vulkan, no GFX core) each
   record on their own: they may be made, initialised and used on different threads at once, also as
   the first of the process. Runtimes that share a recording are used one at a time: those made on one
   host GFX core, and those on the standalone Direct3D 12 device. */
VELMAR_API ReturnCode VELMAR_CALL Velmar_RHI_CreateRHIFactory(RHIFactory** factory);
/* Returns the version by value. */
VELMAR_API Version VELMAR_CALL Velmar_RHI_GetVersion(void);
/* Chooses the graphics API for runtimes the factory creates. Auto is 64 in GFXAPI. */
VELMAR_API ReturnCode VELMAR_CALL Velmar_RHI_RHIFactory_SetGFXAPI(RHIFactory* factory, GFXAPI api);
/* gfxCoreTable points at a VulkanGFXCoreVT or a D3D12GFXCoreVT; its GetGFXAPI entry tells which. */
VELMAR_API ReturnCode VELMAR_CALL Velmar_RHI_RHIFactory_UseGFXCore(RHIFactory* factory, const void* gfxCoreTable);
/* Adapter choice for a standalone device: a forced index, automatic selection, or a software
   device. */
VELMAR_API ReturnCode VELMAR_CALL Velmar_RHI_RHIFactory_UseForcedAdapter(RHIFactory* factory, uint32_t adapterIndex);
VELMAR_API ReturnCode VELMAR_CALL Velmar_RHI_RHIFactory_UseAutoSelectedAdapter(RHIFactory* factory);
VELMAR_API ReturnCode VELMAR_CALL Velmar_RHI_RHIFactory_ForceSoftwareDevice(RHIFactory* factory);
VELMAR_API ReturnCode VELMAR_CALL Velmar_RHI_RHIFactory_ForceEnableDebugLayer(RHIFactory* factory);
/* Creates a runtime in *runtime from the settings given to the factory before this call. */
VELMAR_API ReturnCode VELMAR_CALL Velmar_RHI_RHIFactory_Create(RHIFactory* factory, RHIRuntime** runtime);
/* Releases the factory itself. */
VELMAR_API void VELMAR_CALL Velmar_RHI_RHIFactory_Release(RHIFactory* factory);

/* The same operation list that built RHIRuntimeVT builds the exports, so each table slot and its
   export stay in step. */
#define VRHI_P(T, n) T n
#define VRHI_R(T, n) const T* n
/* Operation Suffix becomes Velmar_RHI_RHIRuntime_<Suffix>. Where the table callback takes
   user_data first, the export takes the runtime handle first. */
#define VELMAR_RHI_EXPORT0(num, Name, Suffix, Ret) \
    VELMAR_API Ret VELMAR_CALL Velmar_RHI_RHIRuntime_##Suffix(RHIRuntime* runtime);
/* With parameters, the operation's list follows the runtime handle, in the same order as in the
   table entry. */
#define VELMAR_RHI_EXPORTN(num, Name, Suffix, Ret, params) \
    VELMAR_API Ret VELMAR_CALL Velmar_RHI_RHIRuntime_##Suffix(RHIRuntime* runtime, VELMAR_RHI_UNPAREN params);
/* Declares one export for every runtime operation. */
VELMAR_RHI_RUNTIME_OPERATIONS(VELMAR_RHI_EXPORT0, VELMAR_RHI_EXPORTN)
#undef VELMAR_RHI_EXPORT0
#undef VELMAR_RHI_EXPORTN
#undef VRHI_P
#undef VRHI_R

#ifdef __cplusplus
} /* extern "C" */
} /* namespace RHI */
} /* namespace Velmar */

/* The exports are C functions: make them callable without qualification from C++ too. */
#  define VELMAR_RHI_USING_EXPORT0(num, Name, Suffix, Ret) using Velmar::RHI::Velmar_RHI_RHIRuntime_##Suffix;
/* The exports are declared inside extern "C" within Velmar::RHI. The using-declarations below
   bring every one into the global scope of C++ hosts. */
#  define VELMAR_RHI_USING_EXPORTN(num, Name, Suffix, Ret, params) using Velmar::RHI::Velmar_RHI_RHIRuntime_##Suffix;
using Velmar::RHI::Velmar_RHI_CreateRHIFactory;
using Velmar::RHI::Velmar_RHI_GetVersion;
using Velmar::RHI::Velmar_RHI_RHIFactory_SetGFXAPI;
using Velmar::RHI::Velmar_RHI_RHIFactory_UseGFXCore;
using Velmar::RHI::Velmar_RHI_RHIFactory_UseForcedAdapter;
using Velmar::RHI::Velmar_RHI_RHIFactory_UseAutoSelectedAdapter;
using Velmar::RHI::Velmar_RHI_RHIFactory_ForceSoftwareDevice;
using Velmar::RHI::Velmar_RHI_RHIFactory_ForceEnableDebugLayer;
using Velmar::RHI::Velmar_RHI_RHIFactory_Create;
using Velmar::RHI::Velmar_RHI_RHIFactory_Release;
/* Repeats the operation list once more, so each runtime export gets its using-declaration. */
VELMAR_RHI_RUNTIME_OPERATIONS(VELMAR_RHI_USING_EXPORT0, VELMAR_RHI_USING_EXPORTN)
#  undef VELMAR_RHI_USING_EXPORT0
#  undef VELMAR_RHI_USING_EXPORTN
#endif

#endif /* VELMAR_RHI_H */
