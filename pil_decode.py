import sys,struct
from PIL import Image
im=Image.open(sys.argv[1]).convert('RGBA')
open(sys.argv[2],'wb').write(struct.pack('<II',im.width,im.height)+im.tobytes())
