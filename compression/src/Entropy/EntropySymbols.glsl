// The symbol stream of a spatial block, shared by symbol counting, block sizes and packing. The
// including kernel declares the buffers coefficients[] (chunk rows of 512), blockExponents[], rows[]
// (six words per spatial block), order[] and chunkScalars[], the constants M and N, and defines
//   void Symbol(int tree, int value);
// which receives every symbol in stream order.

void Symbol(int tree, int value);

int ClampSymbol(int value)
{
    return clamp(value, 0, 511);
}

// 2v for v >= 0, -2v - 1 below; out-of-range values saturate instead of wrapping.
int ZigZag(int v)
{
    return v >= 0 ? (v > 255 ? 511 : 2 * v) : (v < -256 ? 511 : -2 * v - 1);
}

int RowWord(int r, int k)
{
    return rows[6 * clamp(r, 0, M - 1) + k];
}

// Chunk row of channel block c of spatial block r.
int ChannelBlockRow(int r, int c)
{
    return clamp(RowWord(r, 3) - chunkScalars[0] + c, 0, N - 1);
}

// Header symbols in stream order: trees 0, 1, 2, 3, 4, 5, then 7 (mask) before 6 (count).
void HeaderSymbols(int r)
{
    int first = RowWord(r, 3);
    Symbol(0, ClampSymbol(RowWord(r, 0)));
    Symbol(1, ClampSymbol(RowWord(r, 1)));
    Symbol(2, ClampSymbol(RowWord(r, 2)));
    Symbol(3, first & 255);
    Symbol(4, (first >> 8) & 255);
    Symbol(5, (first >> 16) & 255);
    Symbol(7, ClampSymbol(RowWord(r, 4)));
    Symbol(6, ClampSymbol(RowWord(r, 5)));
}

int CodedValue(int b, int i)
{
    return coefficients[512 * b + clamp(order[clamp(i, 0, 511)], 0, 511)];
}

void ChannelBlockSymbols(int b)
{
    // The dense prefix ends just before the first run of seven zeros.
    int end = 511;
    int zeros = 0;
    for (int i = 0; i < 512; ++i) {
        zeros = CodedValue(b, i) == 0 ? zeros + 1 : 0;
        if (zeros == 7) {
            end = max(i - 7, 0);
            break;
        }
    }
    int e = blockExponents[b];
    Symbol(8, e & 255);
    Symbol(9, (e >> 8) & 255);
    Symbol(10, end & 255);
    Symbol(11, end >> 8);
    for (int i = 0; i <= end; ++i) {
        Symbol(13, ZigZag(CodedValue(b, i)));
    }
    int last = end;
    for (int i = end + 1; i < 512; ++i) {
        int v = CodedValue(b, i);
        if (v == 0) {
            continue;
        }
        int g = i - last - 1;
        if (g > 255) {
            Symbol(12, 256 + (g & 127));
            Symbol(12, (g >> 7) & 127);
        } else {
            Symbol(12, g);
        }
        Symbol(13, ZigZag(v));
        last = i;
    }
}
