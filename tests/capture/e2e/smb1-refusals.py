#!/usr/bin/python3
# One SMB1 client that works in a loop from its own source address, each round asking for
# one thing that is granted and three that the server refuses: a missing file, a missing
# folder, a folder inside one it may not write.
# Usage: smb1-refusals.py SOURCE HOST SHARE TAG ROUNDS
# Prints "ok" when every refusal came as expected.
import socket
import sys

from impacket import smb
from impacket.smb import SMB, NewSMBPacket, SMBCommand

from smb1_session import null_session

source, host, share, tag, rounds = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])

# Every connection of this process leaves from SOURCE, as a client machine's would.
plain_connect = socket.socket.connect
def connect_from_source(self, address):
    self.bind((source, 0))
    return plain_connect(self, address)
socket.socket.connect = connect_from_source

conn, tid = null_session(host, 445, share)

def directory_command(command, data_class, name):
    packet = NewSMBPacket()
    packet['Tid'] = tid
    body = SMBCommand(command)
    body['Data'] = data_class(flags=conn.get_flags()[1])
    body['Data']['DirectoryName'] = name
    packet.addCommand(body)
    conn.sendSMB(packet)
    answer = conn.recvSMB()
    return answer['ErrorCode'] == 0 and answer['ErrorClass'] == 0

def make(name):
    return directory_command(SMB.SMB_COM_CREATE_DIRECTORY, smb.SMBCreateDirectory_Data, name)

def remove(name):
    return directory_command(SMB.SMB_COM_DELETE_DIRECTORY, smb.SMBDeleteDirectory_Data, name)

def opens(name):
    try:
        conn.close(tid, conn.nt_create_andx(tid, name))
        return True
    except smb.SessionError:
        return False

for i in range(rounds):
    granted = '\\%s-ok-%d' % (tag, i)
    if not make(granted) or not remove(granted):
        sys.exit('round %d: %s was refused' % (i, granted))
    if opens('\\%s-missing-%d.txt' % (tag, i)):
        sys.exit('round %d: the missing file opened' % i)
    if remove('\\%s-nodir-%d' % (tag, i)):
        sys.exit('round %d: the missing folder was removed' % i)
    if make('\\locked\\%s-denied-%d' % (tag, i)):
        sys.exit('round %d: a folder was made where it may not be' % i)
conn.disconnect_tree(tid)
conn.logoff()
print('ok')
