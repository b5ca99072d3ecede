#!/usr/bin/python3
# An SMB1 client for what smbclient never sends: a session set-up chained with a tree
# connect in one message (null session, no extended security) and OPEN_ANDX opens.
# Usage: smb1-andx.py HOST PORT SHARE EXISTING_FILE MISSING_FILE
import sys

from impacket import smb
from impacket.smb import SMB, NewSMBPacket, SMBCommand

host, port, share, existing, missing = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
flags2 = SMB.FLAGS2_NT_STATUS | SMB.FLAGS2_LONG_NAMES

negotiate = NewSMBPacket()
negotiate['Flags1'] = SMB.FLAGS1_PATHCASELESS | SMB.FLAGS1_CANONICALIZED_PATHS
negotiate['Flags2'] = flags2
command = SMBCommand(SMB.SMB_COM_NEGOTIATE)
command['Data'] = b'\x02NT LM 0.12\x00'
negotiate.addCommand(command)
conn = SMB('*SMBSERVER', host, sess_port=port, negPacket=negotiate.getData())
conn.set_flags(flags2=flags2)

packet = NewSMBPacket()
setup = SMBCommand(SMB.SMB_COM_SESSION_SETUP_ANDX)
setup['Parameters'] = smb.SMBSessionSetupAndX_Parameters()
setup['Data'] = smb.SMBSessionSetupAndX_Data()
setup['Parameters']['MaxBuffer'] = 61440
setup['Parameters']['MaxMpxCount'] = 2
setup['Parameters']['VCNumber'] = 1
setup['Parameters']['SessionKey'] = conn._dialects_parameters['SessionKey']
setup['Parameters']['AnsiPwdLength'] = 0
setup['Parameters']['UnicodePwdLength'] = 0
setup['Parameters']['Capabilities'] = SMB.CAP_RAW_MODE | SMB.CAP_USE_NT_ERRORS | SMB.CAP_LARGE_READX | SMB.CAP_LARGE_WRITEX
setup['Data']['AnsiPwd'] = ''
setup['Data']['UnicodePwd'] = ''
setup['Data']['Account'] = ''
setup['Data']['PrimaryDomain'] = ''
setup['Data']['NativeOS'] = 'Unix'
setup['Data']['NativeLanMan'] = 'pysmb'
packet.addCommand(setup)
connect = SMBCommand(SMB.SMB_COM_TREE_CONNECT_ANDX)
connect['Parameters'] = smb.SMBTreeConnectAndX_Parameters()
connect['Data'] = smb.SMBTreeConnectAndX_Data(flags=flags2)
connect['Parameters']['PasswordLength'] = 1
connect['Data']['Password'] = '\x00'
connect['Data']['Path'] = '\\\\%s\\%s' % (host, share)
connect['Data']['Service'] = '?????'
packet.addCommand(connect)
conn.sendSMB(packet)
answer = conn.recvSMB()
if answer['Command'] != SMB.SMB_COM_SESSION_SETUP_ANDX or answer['ErrorCode'] or answer['ErrorClass']:
    sys.exit('chained session set-up refused: class %d code %d' % (answer['ErrorClass'], answer['ErrorCode']))
conn._uid = answer['Uid']
tid = answer['Tid']

fid = conn.open_andx(tid, existing, smb.SMB_O_OPEN, smb.SMB_ACCESS_READ)[0]
conn.close(tid, fid)
try:
    conn.open_andx(tid, missing, smb.SMB_O_OPEN, smb.SMB_ACCESS_READ)
    sys.exit('opening the missing file succeeded')
except smb.SessionError:
    pass
conn.disconnect_tree(tid)
conn.logoff()
print('ok')
