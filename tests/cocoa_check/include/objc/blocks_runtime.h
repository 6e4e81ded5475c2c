/* Never shipped; a Mac build never sees it. GNUstep's headers ask for the
   blocks runtime under this name; Debian's libblocksruntime-dev has it as
   Block.h. */
#include <Block.h>
